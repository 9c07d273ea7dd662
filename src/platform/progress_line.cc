#include "platform/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/progress_text.h"

namespace fenwix {

namespace {

// How long a piece is written in silence before the line appears, and the
// least time between two drawings of it.
constexpr std::int64_t quietMs = 1000;
constexpr std::int64_t redrawMs = 250;
// The rate is taken over about this long, so it follows a disk that slows
// down once its cache is full, without jumping at every block.
constexpr std::int64_t rateWindowMs = 1000;
constexpr unsigned short unknownColumns = 80;

// The line is drawn with the terminal's wrapping at the right margin off
// and the cursor left at its first column. Wherever a terminal takes the
// line when its width changes (tmux, VTE and kitty wrap it again onto
// several rows, xterm cuts it), the cursor stays at its start, and a
// drawing still on its way when the width changed is cut, not wrapped: so
// erasing to the end of the screen takes all of the line and nothing above
// it. Nothing of the program's stands below the line.
constexpr char drawStart[] = "\x1b[?7l\r";
constexpr char drawEnd[] = "\x1b[J\r\x1b[?7h";
constexpr char eraseRow[] = "\r\x1b[J";

// The terminal the line is drawn on; -1 for none.
int lineFd = -1;
// Read by the signal handlers.
volatile sig_atomic_t shown = 0;
// Set by the handler of a change of the terminal's size: the line is drawn
// again at once, cut to the new width.
volatile sig_atomic_t resized = 0;
// When the first block of the run was copied, for the time it has taken.
std::int64_t copyStart = -1;
std::int64_t quietSince = 0;
std::int64_t lastDrawn = 0;
// Where the rate window began, and the rate of the last full window.
std::int64_t windowStart = 0;
std::int64_t windowStartDone = -1;
std::int64_t rate = -1;

// Milliseconds of a clock that costs next to nothing to read (a few
// milliseconds coarse, which is plenty here).
std::int64_t nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeLine(const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(lineFd, text, count);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;
    }
    text += done;
    count -= static_cast<std::size_t>(done);
  }
}

std::size_t terminalColumns() {
  struct winsize size = {};
  if (ioctl(lineFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return unknownColumns;
  }
  return size.ws_col;
}

// A job in the background shares the row with whatever the user types at
// the shell: it must not draw over it.
bool inForeground() { return tcgetpgrp(lineFd) == getpgrp(); }

void noteResize(int) { resized = 1; }

// Only the flag: the line is drawn by the copy between two blocks, never
// from the handler. Restarted calls keep the copy from seeing EINTR.
void watchResizes() {
  struct sigaction action = {};
  action.sa_handler = noteResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

void measureRate(std::int64_t now, std::int64_t inputDone) {
  if (windowStartDone < 0) {
    windowStart = now;
    windowStartDone = inputDone;
    return;
  }
  const std::int64_t span = now - windowStart;
  if (span >= rateWindowMs) {
    rate = (inputDone - windowStartDone) * 1000 / span;
    windowStart = now;
    windowStartDone = inputDone;
  }
}

void draw(const ProgressFigures& figures) {
  char line[256];
  std::size_t at = sizeof drawStart - 1;
  std::memcpy(line, drawStart, at);
  resized = 0;
  at += formatProgress(figures, terminalColumns(), line + at,
                       sizeof line - at - sizeof drawEnd);
  // Cleared after the text, so a shorter line leaves nothing of the last,
  // nor of the rows a narrower terminal wrapped it onto.
  std::memcpy(line + at, drawEnd, sizeof drawEnd - 1);
  at += sizeof drawEnd - 1;
  shown = 1;
  writeLine(line, at);
}

}  // namespace

void startProgressLine(int terminalFd) {
  lineFd = terminalFd;
  quietSince = nowMs();
  if (lineFd >= 0) {
    watchResizes();
  }
}

void updateProgressLine(std::int64_t pieceBytes, std::int64_t inputDone,
                        std::int64_t inputLength) {
  if (lineFd < 0) {
    return;
  }
  const std::int64_t now = nowMs();
  if (copyStart < 0) {
    copyStart = now;
  }
  measureRate(now, inputDone);
  if (now - quietSince < quietMs ||
      (shown != 0 && resized == 0 && now - lastDrawn < redrawMs)) {
    return;
  }
  lastDrawn = now;
  if (!inForeground()) {
    endProgressLine();
    return;
  }
  draw({pieceBytes, inputDone, inputLength, rate, (now - copyStart) / 1000});
}

void endProgressLine() {
  if (lineFd < 0) {
    return;
  }
  if (shown != 0) {
    shown = 0;
    resized = 0;
    writeLine(eraseRow, sizeof eraseRow - 1);
  }
  quietSince = nowMs();
  windowStartDone = -1;
  rate = -1;
}

void eraseProgressLineFromHandler() {
  if (shown != 0) {
    shown = 0;
    const int saved = errno;
    // Nothing to do should the write fail: the program is on its way out.
    // Wrapping back on too, should the signal have come within a drawing.
    static const char eraseAll[] = "\r\x1b[J\x1b[?7h";
    const ssize_t ignored = write(lineFd, eraseAll, sizeof eraseAll - 1);
    (void)ignored;
    errno = saved;
  }
}

}  // namespace fenwix
