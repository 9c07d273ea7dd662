// Runs the real fenwix binary for whole-program tests: in a pseudo terminal
// driven key by key, or over pipes.
#ifndef FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_
#define FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_

#include <sched.h>
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fenwix::testing {

// How long a wait for an event may take before the test gives up on it: a
// safety net for a program that never gets there, not a measure of speed.
// Every wait ends as soon as its event has happened, so the figure costs
// nothing when the program behaves, and no verdict depends on it.
constexpr int patienceMs = 30000;

// Checks done() every millisecond until it holds (true) or the time is up
// (false).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = patienceMs);

// The state of a process as the kernel reports it: 'S' asleep, waiting for
// something (a key, room in a pipe), 'R' running, 'Z' ended and not yet
// waited for; 0 once it is gone.
char processState(pid_t pid);

// Bytes the process has taken with read() and its kin so far, or -1.
std::int64_t bytesReadBy(pid_t pid);

// Bytes waiting in a pipe, to be read from either end.
int bytesInPipe(int fd);

// The binary under test and the source tree, as the build passes them.
std::string fenwixBinary();
std::string sourceDir();

// In a forked child: changes to cwd and becomes the binary under test with
// these arguments (exit 126 or 127 when that fails).
[[noreturn]] void execFenwix(const std::vector<std::string>& args,
                             const std::string& cwd);

struct Ended {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, 0 when it exited
  bool timedOut = false;
};

// What a status from waitpid says.
Ended decodeStatus(int status);

// The bytes of a file, empty when it cannot be read.
std::string readFile(const std::string& path);
// True when the name itself exists (a dangling link counts).
bool exists(const std::string& path);
// How many pieces are still under their unfinished names (hidden, holding
// the piece's name and "unfinished") in the folder dir; of the piece named
// so when piece is not empty.
int unfinishedPieces(const std::string& dir, const std::string& piece = "");
inline bool hasUnfinishedPiece(const std::string& dir,
                               const std::string& piece) {
  return unfinishedPieces(dir, piece) > 0;
}

// A temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// The program in a pseudo terminal of 24 rows and 80 columns. Standard input
// and output are the terminal; standard error goes to a pipe of its own
// unless mergeStderr is set.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& args, const std::string& cwd,
             bool mergeStderr = false);
  // The same with the terminal's input flags given these added at start.
  PtySession(const std::vector<std::string>& args, const std::string& cwd,
             tcflag_t extraInputFlags);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(const std::string& keys);
  // Reads what the program writes until done() holds or the time is up. When
  // the program ends first, done() is asked once more after its last output.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs = patienceMs);
  // Until text has appeared, anywhere in the output so far.
  bool waitFor(const std::string& text, int timeoutMs = patienceMs);
  // The program reads each key with the terminal in raw mode and gives it
  // back to line mode between reads. A key that arrives between two reads is
  // echoed, and edited, by the terminal itself; a test that checks what the
  // program makes of its keys sends them only once this has returned true.
  bool waitUntilReadingKey(int timeoutMs = patienceMs);
  // Until the program has read every key sent so far and sleeps, waiting for
  // the next. For use while it reads nothing but keys, as at a question.
  bool waitUntilKeysTaken(int timeoutMs = patienceMs);
  // Everything written to the terminal so far, and to standard error.
  const std::string& screen() const { return screen_; }
  const std::string& stderrText() const { return stderr_; }
  // The terminal's settings as the program sees them now, and as they were
  // before it started.
  struct termios settings() const;
  const struct termios& startSettings() const { return startSettings_; }
  void signal(int sig);
  pid_t pid() const { return pid_; }
  // Waits for the end, reading all output on the way.
  Ended wait(int timeoutMs = patienceMs);

 private:
  void start(const std::vector<std::string>& args, const std::string& cwd,
             bool mergeStderr, tcflag_t extraInputFlags);
  void pump(int timeoutMs);
  bool ended() const;
  void readToEnd();
  int master_ = -1;
  int errPipe_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool outputEnded_ = false;
  Ended ended_;
  std::int64_t readTarget_ = 0;
  struct termios startSettings_ = {};
  std::string screen_;
  std::string stderr_;
};

struct PipedRun {
  Ended ended;
  std::string out;
  std::string err;
};

// The program with standard input from the given bytes (closed after them)
// and standard output and error captured, as a script would run it.
PipedRun runPiped(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& input = "", int timeoutMs = patienceMs);

// While it lives, this process and the programs it starts may run on one
// CPU only (the first of its mask), where the pieces of a split go one
// after the other.
class OneCpu {
 public:
  OneCpu();
  ~OneCpu();
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t saved_;
};

// runPiped, with oneCpu on one CPU (see OneCpu): the same run made one
// piece after the other.
PipedRun runPipedOnCpus(bool oneCpu, const std::vector<std::string>& args,
                        const std::string& cwd);

// True when this process may run on more than one CPU.
bool severalCpus();

// True when two terminal settings agree in every field a program may change.
bool sameSettings(const struct termios& a, const struct termios& b);

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_
