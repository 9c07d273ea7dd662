#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/progress_line.h"

namespace fenwix {

namespace {

constexpr int escapeWaitMs = 50;
constexpr int ctrlD = 4;

// Where keys come from: standard input, or the controlling terminal when
// standard input carries the data; -1 when there is no keyboard at all.
int keyboard = STDIN_FILENO;
// Bytes as they arrive from the terminal or a pipe.
constexpr int escapeByte = 27;
constexpr int deleteByte = 127;

bool inputIsTerminal = false;
struct termios startSettings;
// Set while a key read has the terminal in raw mode; read by the handlers.
volatile sig_atomic_t rawActive = 0;
struct termios rawSettings;

void putBackStartSettings() {
  if (inputIsTerminal) {
    tcsetattr(keyboard, TCSANOW, &startSettings);
  }
}

// For the handlers: only a key read changes the settings, and only in the
// foreground. A background job that touched them would be stopped by
// SIGTTOU instead of ending or stopping as it was told, and would put its
// old settings over those of whoever has the terminal now. A terminal that
// is not the program's controlling one has no foreground to wait for: its
// settings are the program's own to put back.
void putBackAfterKeyRead() {
  if (rawActive == 0) {
    return;
  }
  const pid_t foreground = tcgetpgrp(keyboard);
  if (foreground == getpgrp() || (foreground < 0 && errno == ENOTTY)) {
    putBackStartSettings();
  }
}

// Ctrl-Z: leave the shell a sane terminal, and take raw mode back on fg.
void stopBySignal(int) {
  const int saved = errno;
  eraseProgressLineFromHandler();
  putBackAfterKeyRead();
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGTSTP, &plain, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Running again.
  struct sigaction again = {};
  again.sa_handler = stopBySignal;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (rawActive != 0) {
    tcsetattr(keyboard, TCSANOW, &rawSettings);
  }
  errno = saved;
}

// A signal ignored by whoever started the program stays ignored.
bool ignoredAtStart(int signal) {
  struct sigaction atStart;
  return sigaction(signal, nullptr, &atStart) == 0 &&
         (atStart.sa_flags & SA_SIGINFO) == 0 && atStart.sa_handler == SIG_IGN;
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// One byte, or -1 at the end of the input or on a read error.
int readByte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(keyboard, &byte, 1);
    if (got == 1) {
      return byte;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Left non-blocking by another program: no key yet is no end.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd input = {keyboard, POLLIN, 0};
      poll(&input, 1, -1);
      continue;
    }
    return -1;
  }
}

bool byteWithin(int milliseconds) {
  struct pollfd input = {keyboard, POLLIN, 0};
  for (;;) {
    const int ready = poll(&input, 1, milliseconds);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    return ready > 0;
  }
}

// What an ESC read on a terminal turns out to be.
enum class AfterEscape { lone, anotherEscape, swallowed };

// After ESC on a terminal: a lone escape; another ESC, which is then a key
// of its own (pressed twice, held down, or an Alt prefix before a cursor
// key's sequence); or a key's sequence, read to its end and dropped.
AfterEscape afterEscape() {
  if (!byteWithin(escapeWaitMs)) {
    return AfterEscape::lone;
  }
  const int introducer = readByte();
  if (introducer == escapeByte) {
    return AfterEscape::anotherEscape;
  }
  if (introducer == '[') {
    // Parameters and intermediates up to the final byte of 0x40 to 0x7E.
    while (byteWithin(escapeWaitMs)) {
      const int byte = readByte();
      if (byte < 0 || (byte >= 0x40 && byte <= 0x7E)) {
        break;
      }
    }
  } else if (introducer == 'O') {
    if (byteWithin(escapeWaitMs)) {
      readByte();
    }
  }
  return AfterEscape::swallowed;
}

// A script written with CR LF line ends sends both for one Enter; taken as
// two, every answer after the first would shift by one question.
bool afterCarriageReturn = false;

int pipedByte() {
  int byte = readByte();
  if (byte == '\n' && afterCarriageReturn) {
    byte = readByte();
  }
  afterCarriageReturn = byte == '\r';
  return byte;
}

// The last key read met the end of the keyboard's input.
bool keyboardEnded = false;

std::uint8_t deliveredKey(int byte) {
  keyboardEnded = byte < 0;
  if (byte < 0) {
    return keyEscape;
  }
  if (byte == '\n') {
    return keyEnter;
  }
  if (byte == deleteByte) {
    return keyBackspace;
  }
  return static_cast<std::uint8_t>(byte);
}

// A signal ignored at start and handled here are told apart once.
bool stopIgnoredAtStart = false;

// Saves the settings of the keyboard's terminal, if it is one, and takes
// Ctrl-Z there.
void holdKeyboard() {
  inputIsTerminal =
      isatty(keyboard) != 0 && tcgetattr(keyboard, &startSettings) == 0;
  // Ctrl-Z puts the keyboard's settings back and erases the progress line:
  // needed when the keyboard, standard output or standard error (where the
  // line goes when standard output is not a terminal) is a terminal.
  if ((inputIsTerminal || isatty(STDOUT_FILENO) != 0 ||
       isatty(STDERR_FILENO) != 0) &&
      !stopIgnoredAtStart) {
    install(SIGTSTP, stopBySignal);
  }
}

}  // namespace

void startTerminal() {
  stopIgnoredAtStart = ignoredAtStart(SIGTSTP);
  holdKeyboard();
}

void takeKeysFromControllingTerminal() {
  if (keyboard != STDIN_FILENO) {
    return;
  }
  restoreTerminal();
  // Fails with no controlling terminal (a job started by cron or over ssh
  // without one): the keyboard is then at its end, and every key escape.
  keyboard = open("/dev/tty", O_RDWR | O_CLOEXEC);
  afterCarriageReturn = false;
  holdKeyboard();
}

void restoreTerminalFromHandler() { putBackAfterKeyRead(); }

void restoreTerminal() {
  if (rawActive != 0) {
    rawActive = 0;
    putBackStartSettings();
  }
}

bool terminalSendsUtf8() {
  struct termios now;
  return inputIsTerminal && tcgetattr(keyboard, &now) == 0 &&
         (now.c_iflag & IUTF8) != 0;
}

std::uint8_t readTerminalKey() {
  if (!inputIsTerminal) {
    return deliveredKey(pipedByte());
  }

  struct termios before;
  if (tcgetattr(keyboard, &before) != 0) {
    return deliveredKey(readByte());
  }
  rawSettings = before;
  rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  rawSettings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
  rawSettings.c_cc[VMIN] = 1;
  rawSettings.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead must reach this read.
  rawActive = 1;
  tcsetattr(keyboard, TCSANOW, &rawSettings);

  int byte = readByte();
  while (byte == escapeByte) {
    const AfterEscape next = afterEscape();
    if (next == AfterEscape::lone) {
      break;
    }
    // A second escape is looked at afresh; after a sequence, the next key.
    if (next == AfterEscape::swallowed) {
      byte = readByte();
    }
  }

  tcsetattr(keyboard, TCSANOW, &before);
  rawActive = 0;
  // Without line editing Ctrl-D arrives as a byte of its own; a terminal
  // user types it to end the input, as anywhere else.
  return deliveredKey(byte == ctrlD ? escapeByte : byte);
}

bool lastKeyFoundTheEnd() { return keyboardEnded; }

}  // namespace fenwix
