// Interrupting the real binary: Ctrl-C, SIGTERM and SIGHUP at a question,
// at the disk pause and in the middle of a long copy. The program ends by
// the signal, the terminal is as it was, and every piece finished before
// the signal is whole. Every other signal that ends the program puts the
// terminal back first too, and a signal ignored at start stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/ending_signals.h"
#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

enum class Place { Question, DiskPause, LongCopy };

const char* placeName(Place p) {
  switch (p) {
    case Place::Question:
      return "at a question";
    case Place::DiskPause:
      return "at the disk pause";
    case Place::LongCopy:
      return "during a long copy";
  }
  return "";
}

constexpr std::int64_t pieceSize = 1000000;

// Sets the place up in dir and gives the command line that reaches it.
std::vector<std::string> prepare(Place place, const TempDir& dir) {
  switch (place) {
    case Place::Question:
      dir.write("IN", "hello\n");
      return {"IN", "OUT"};
    case Place::DiskPause:
      dir.write("IN", "hello\n");
      mkdir(dir.file("drive").c_str(), 0755);
      symlink("drive", dir.file("A:").c_str());
      return {"IN", "A:PART", "/F", "/X"};
    case Place::LongCopy: {
      // 999 MB that take no room, as many pieces as a series holds: the
      // copy runs long enough to be caught. The end-of-file cut (no 0x1A
      // among zeros) keeps the pieces one after the other.
      dir.write("BIG", "");
      truncate(dir.file("BIG").c_str(), 999 * pieceSize);
      return {"BIG", "PART", "/S1000", "/E", "/X"};
    }
  }
  return {};
}

const char* reached(Place place) {
  switch (place) {
    case Place::Question:
      return "(S/N) ";
    case Place::DiskPause:
      return diskPause.c_str();
    case Place::LongCopy:
      // Announced once PART.003 is whole: a piece announced last may still
      // be empty when the signal comes, and goes with the empty files.
      return "Writing PART.004";
  }
  return "";
}

TEST(Signals, EndTheRunWithTheTerminalAsItWasAndFinishedPiecesWhole) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Place place :
         {Place::Question, Place::DiskPause, Place::LongCopy}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " " + placeName(place));
      TempDir dir;
      const std::vector<std::string> args = prepare(place, dir);
      PtySession s(args, dir.path());
      ASSERT_TRUE(s.waitFor(reached(place))) << s.screen();
      // At a key, the signal comes while the key read has the terminal
      // changed, or the test would show nothing.
      if (place != Place::LongCopy) {
        ASSERT_TRUE(s.waitUntilReadingKey());
      }
      s.signal(sig);
      const Ended e = s.wait();
      EXPECT_FALSE(e.timedOut);
      EXPECT_EQ(e.signal, sig) << "exit code " << e.exitCode;
      const struct termios after = s.settings();
      EXPECT_TRUE(sameSettings(s.startSettings(), after));
      EXPECT_NE(after.c_lflag & ICANON, 0u);
      EXPECT_NE(after.c_lflag & ECHO, 0u);
      EXPECT_EQ(s.stderrText(), "");

      if (place != Place::LongCopy)
        continue;
      std::vector<std::string> made;
      for (const std::string& name : dir.list()) {
        if (name.rfind("PART.", 0) == 0)
          made.push_back(name);
      }
      ASSERT_GE(made.size(), 3u);
      EXPECT_LT(made.size(), 999u) << "the copy ended before the signal";
      for (std::size_t i = 0; i + 1 < made.size(); ++i) {
        struct stat info;
        ASSERT_EQ(stat(dir.file(made[i]).c_str(), &info), 0);
        EXPECT_EQ(info.st_size, pieceSize) << made[i] << " is not whole";
      }
      const std::string second = dir.read(made[1]);
      EXPECT_EQ(second.find_first_not_of('\0'), std::string::npos);
    }
  }
}

TEST(Signals, CtrlCTypedWhileAKeyIsAwaitedStillInterrupts) {
  // Keys are read in raw mode, which must leave the terminal's own
  // interrupt key working.
  for (const Place place : {Place::Question, Place::DiskPause}) {
    SCOPED_TRACE(placeName(place));
    TempDir dir;
    PtySession s(prepare(place, dir), dir.path());
    ASSERT_TRUE(s.waitFor(reached(place))) << s.screen();
    // In line mode the terminal would make the interrupt of Ctrl-C itself.
    ASSERT_TRUE(s.waitUntilReadingKey());
    s.send("\x03");
    const Ended e = s.wait();
    EXPECT_EQ(e.signal, SIGINT) << "exit code " << e.exitCode;
    EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
  }
}

// Waits until a key read has put the terminal in raw mode, so that a signal
// sent now finds the settings changed.
bool waitForKeyRead(const PtySession& s) {
  for (int waited = 0; waited < 5000; waited += 5) {
    if ((s.settings().c_lflag & ICANON) == 0)
      return true;
    usleep(5000);
  }
  return false;
}

// Ignores a signal in this process, and so in the programs it starts, for
// as long as it lives: as `trap '' HUP` or nohup does in a shell.
class IgnoredAtStart {
 public:
  explicit IgnoredAtStart(int sig) : sig_(sig) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(sig, &ignore, &before_);
  }
  ~IgnoredAtStart() { sigaction(sig_, &before_, nullptr); }

 private:
  int sig_;
  struct sigaction before_ = {};
};

TEST(Signals, OneIgnoredWhenTheProgramStartedStaysIgnored) {
  for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGTSTP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    std::unique_ptr<PtySession> s;
    {
      const IgnoredAtStart ignored(sig);
      s = std::make_unique<PtySession>(prepare(Place::DiskPause, dir),
                                       dir.path());
    }
    const struct termios before = s->startSettings();
    ASSERT_TRUE(s->waitFor(reached(Place::DiskPause))) << s->screen();
    ASSERT_TRUE(waitForKeyRead(*s));
    s->signal(sig);
    if (sig == SIGINT)
      s->send("\x03");
    // Still waiting for its key: the series goes on and is whole.
    usleep(100000);
    s->send("k");
    const Ended e = s->wait();
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(dir.read("drive/PART.001"), "hello\n");
    EXPECT_TRUE(sameSettings(before, s->settings()));
  }
}

// What `stty -a` shows for a terminal, by its device name.
std::string sttyAll(const std::string& terminal) {
  std::string text;
  if (FILE* p = popen(("stty -a < " + terminal + " 2>&1").c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, p) != nullptr) text += chunk;
    pclose(p);
  }
  return text;
}

// `stty -a` of a fresh pseudo terminal of the size the sessions have: the
// settings every session starts with.
std::string sttyOfAFreshTerminal() {
  int master = -1;
  int slave = -1;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
    return "";
  const std::string text = sttyAll(ptsname(master));
  close(slave);
  close(master);
  return text;
}

// The terminal a running program has as its standard input.
std::string terminalOf(pid_t pid) {
  char name[256] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "";
}

TEST(Signals, EveryOneThatEndsTheProgramPutsTheTerminalBackFirst) {
  // Some of these dump core; nothing here needs the cores.
  struct rlimit noCore = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  const std::string fresh = sttyOfAFreshTerminal();
  ASSERT_NE(fresh.find("icanon"), std::string::npos) << fresh;
  for (const int sig : everyEndingSignal()) {
    SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
    TempDir dir;
    PtySession s(prepare(Place::Question, dir), dir.path());
    const struct termios before = s.startSettings();
    ASSERT_TRUE(s.waitFor(reached(Place::Question))) << s.screen();
    ASSERT_TRUE(waitForKeyRead(s));
    const std::string terminal = terminalOf(s.pid());
    ASSERT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << terminal;
    s.signal(sig);
    const Ended e = s.wait();
    ASSERT_FALSE(e.timedOut);
    // Under a sanitizer the faults go on to its own handler, which was
    // there when the program started; it reports them and ends the run.
    if (s.stderrText().find("Sanitizer") == std::string::npos) {
      EXPECT_EQ(e.signal, sig) << "exit code " << e.exitCode;
      EXPECT_EQ(s.stderrText(), "");
    }
    EXPECT_TRUE(sameSettings(before, s.settings()));
    EXPECT_EQ(sttyAll(terminal), fresh);
  }
}

TEST(Signals, PutBackATerminalThatIsNotTheControllingOne) {
  // `fenwix < /dev/pts/N` from another session, or a program started with
  // setsid: the keys come from a terminal that the program does not
  // control, and its settings are the program's alone to put back.
  TempDir dir;
  dir.write("IN", "hello\n");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string terminal = ptsname(master);
  const std::string fresh = sttyAll(terminal);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // a session of its own, with no controlling terminal
    dup2(slave, 0);
    dup2(slave, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execFenwix({"IN", "OUT"}, dir.path());
  }
  close(slave);
  bool raw = false;
  for (int waited = 0; waited < 5000 && !raw; waited += 5) {
    struct termios now = {};
    tcgetattr(master, &now);
    raw = (now.c_lflag & ICANON) == 0;
    usleep(5000);
  }
  // Read what the program wrote, so that it never waits on a full terminal.
  char screen[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (read(master, screen, sizeof screen) > 0) {
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(raw) << "no key read changed the settings";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(sttyAll(terminal), fresh);
  close(master);
}

}  // namespace
}  // namespace fenwix::testing
