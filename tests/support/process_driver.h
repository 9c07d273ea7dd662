// Runs the real fenwix binary for whole-program tests: in a pseudo terminal
// driven key by key, or over pipes.
#ifndef FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_
#define FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace fenwix::testing {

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
  // Reads what the program writes until text has appeared (anywhere in the
  // output so far) or the time is up.
  bool waitFor(const std::string& text, int timeoutMs = 5000);
  // Everything written to the terminal so far, and to standard error.
  const std::string& screen() const { return screen_; }
  const std::string& stderrText() const { return stderr_; }
  // The terminal's settings as the program sees them now.
  struct termios settings() const;
  void signal(int sig);
  pid_t pid() const { return pid_; }
  // Waits for the end, reading all output on the way.
  Ended wait(int timeoutMs = 10000);

 private:
  void start(const std::vector<std::string>& args, const std::string& cwd,
             bool mergeStderr, tcflag_t extraInputFlags);
  void pump(int timeoutMs);
  int master_ = -1;
  int errPipe_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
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
                  const std::string& input = "", int timeoutMs = 30000);

// True when two terminal settings agree in every field a program may change.
bool sameSettings(const struct termios& a, const struct termios& b);

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_PROCESS_DRIVER_H_
