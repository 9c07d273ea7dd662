/*
 * Runs the fenwix binary as a child process for the tests, either on a pseudo-terminal that can be
 * sent keys or on three plain pipes, and gathers what it prints. A PtySession forks in start();
 * its waits then alternate between testing a condition and pump(), which moves ready output into
 * screen_ and stderr_. Reading descriptors are non-blocking and waits are measured against a
 * steady-clock deadline. What the child is doing is read from /proc and from the terminal's
 * settings, so tests need no fixed sleeps. runPiped() does a whole run in one call.
 */
#include "support/process_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fenwix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait for ever". A remainder under
// one millisecond counts as 0, which callers treat as expired.
int msLeft(Clock::time_point end) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
          .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void removeTree(const std::string& path) {
  struct stat info;
  // lstat, so that a symbolic link is itself unlinked and the tree it points to is left alone.
  if (lstat(path.c_str(), &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    // A test may have taken permissions away from the folder; without them its entries could be
    // neither listed nor removed.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
          removeTree(path + "/" + name);
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Appends what is ready on fd to text; false at its end.
bool drain(int fd, std::string& text) {
  char chunk[4096];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // On a non-blocking descriptor EAGAIN only means nothing is there yet. A read of 0 is the end,
  // and so is any other error: a terminal master gives EIO once its last slave is closed.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

// The environment variable wins over the path compiled in.
std::string fenwixBinary() {
  const char* fromEnv = std::getenv("FENWIX_BINARY");
  return fromEnv != nullptr ? fromEnv : FENWIX_BINARY;
}

std::string sourceDir() { return FENWIX_SOURCE_DIR; }

// The condition is tested before the clock, so even a timeout of 0 tests it once.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (msLeft(end) == 0) {
      return false;
    }
    usleep(1000);
  }
  return true;
}

// Gives the state letter, such as 'S' for sleeping or 'Z' for ended but not reaped, or 0 if there
// is no such process. In "42 (a) b) S 1" the last ')' is at index 8, so the letter is at index 10.
char processState(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(f, stat);
  // The name in parentheses may hold blanks and parentheses of its own.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) {
    return 0;
  }
  return stat[nameEnd + 2];
}

// rchar counts what the process got from all its read calls, files included, not just the
// terminal. The result is -1 when the counter can't be read.
std::int64_t bytesReadBy(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  std::int64_t value = -1;
  while (f >> field >> value) {
    if (field == "rchar:") {
      return value;
    }
  }
  return -1;
}

int bytesInPipe(int fd) {
  int queued = 0;
  return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// For the child after a fork. It leaves by _exit, so that the test process's exit handlers and
// copied stdio buffers don't run twice. Status 126 means the folder could not be entered, 127 that
// the program could not be started. A relative binary path is looked up from cwd, as chdir comes
// first.
[[noreturn]] void execFenwix(const std::vector<std::string>& args,
                             const std::string& cwd) {
  if (chdir(cwd.c_str()) != 0) {
    _exit(126);
  }
  std::vector<char*> argv;
  std::string binary = fenwixBinary();
  argv.push_back(binary.data());
  // execv wants writable char pointers. The copies must not be changed in size once argv points
  // into them.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/fenwix-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() { removeTree(path_); }

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(file(name), std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Fills in either the exit code or the signal; a status that is neither leaves Ended as
// constructed.
Ended decodeStatus(int status) {
  Ended e;
  if (WIFEXITED(status)) {
    e.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    e.signal = WTERMSIG(status);
  }
  return e;
}

// A file that can't be opened reads as an empty string, just like an empty one.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A symbolic link counts even if its target is gone.
bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

int unfinishedPieces(const std::string& dir, const std::string& piece) {
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) {
    return 0;
  }
  int found = 0;
  for (const dirent* item = readdir(folder); item != nullptr;
       item = readdir(folder)) {
    const std::string name = item->d_name;
    // Both parts may stand anywhere in the hidden name: for piece "a.001", ".a.001.unfinished"
    // counts.
    if (name[0] == '.' && name.find(".unfinished") != std::string::npos &&
        name.find("." + piece) != std::string::npos) {
      ++found;
    }
  }
  closedir(folder);
  return found;
}

std::string TempDir::read(const std::string& name) const {
  return readFile(file(name));
}

bool TempDir::exists(const std::string& name) const {
  return testing::exists(file(name));
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

PtySession::PtySession(const std::vector<std::string>& args,
                       const std::string& cwd, bool mergeStderr) {
  start(args, cwd, mergeStderr, 0);
}

PtySession::PtySession(const std::vector<std::string>& args,
                       const std::string& cwd, tcflag_t extraInputFlags) {
  start(args, cwd, false, extraInputFlags);
}

void PtySession::start(const std::vector<std::string>& args,
                       const std::string& cwd, bool mergeStderr,
                       tcflag_t extraInputFlags) {
  int slave = -1;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Set before the fork, so that the program finds these flags in place from its first
  // instruction.
  if (extraInputFlags != 0) {
    struct termios t = {};
    tcgetattr(slave, &t);
    t.c_iflag |= extraInputFlags;
    tcsetattr(slave, TCSANOW, &t);
  }
  // Taken after the extra flags and before the program can change anything, as the state to
  // compare later settings with.
  tcgetattr(slave, &startSettings_);
  int errFds[2] = {-1, -1};
  if (!mergeStderr && pipe(errFds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid has to
    // precede TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(mergeStderr ? slave : errFds[1], 2);
    close(master_);
    // If openpty handed out one of the numbers 0 to 2, closing it would close a standard stream
    // just set up.
    if (slave > 2) {
      close(slave);
    }
    if (!mergeStderr) {
      close(errFds[0]);
      close(errFds[1]);
    }
    execFenwix(args, cwd);
  }
  // While the test held the slave open, the master would never report a hang-up, and readToEnd()
  // would run to its deadline. The same goes for the write end of the error pipe.
  close(slave);
  if (!mergeStderr) {
    close(errFds[1]);
    errPipe_ = errFds[0];
    fcntl(errPipe_, F_SETFL, O_NONBLOCK);
  }
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

PtySession::~PtySession() {
  // Once reaped, the pid may belong to another process and must not be killed.
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
  if (errPipe_ >= 0) {
    close(errPipe_);
  }
}

// Raises the read count that waitUntilKeysTaken() waits for. With 500 bytes read and a target of
// 0, one key makes it 501; a second key sent before the first is read makes it 502, not 501.
void PtySession::send(const std::string& keys) {
  // Keys sent before and not yet read still count; whatever the program
  // has read beyond them was no key.
  readTarget_ = std::max(readTarget_, bytesReadBy(pid_)) +
                static_cast<std::int64_t>(keys.size());
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

// Waits once for output and takes at most one chunk from each stream. The error pipe is closed at
// its end and its descriptor set to -1, so later calls poll the terminal alone.
void PtySession::pump(int timeoutMs) {
  struct pollfd fds[2] = {{master_, POLLIN, 0}, {errPipe_, POLLIN, 0}};
  const nfds_t count = errPipe_ >= 0 ? 2 : 1;
  if (poll(fds, count, timeoutMs) <= 0) {
    return;
  }
  if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
    drain(master_, screen_);
  }
  if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
    if (!drain(errPipe_, stderr_)) {
      close(errPipe_);
      errPipe_ = -1;
    }
  }
}

bool PtySession::ended() const {
  if (reaped_) {
    return true;
  }
  // WNOWAIT leaves the ended child unreaped, so wait() can still collect its status. With nothing
  // ended waitid also returns 0, hence the zeroed info and the check of its pid.
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid_), &info,
                WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

// Once the program has ended, all it wrote is on its way: read up to the
// hang-up of the terminal and the end of the error pipe.
void PtySession::readToEnd() {
  const auto end = Clock::now() + std::chrono::milliseconds(patienceMs);
  while ((!outputEnded_ || errPipe_ >= 0) && msLeft(end) > 0) {
    // poll skips a negative descriptor, so a stream that has ended no longer wakes the loop.
    struct pollfd fds[2] = {{outputEnded_ ? -1 : master_, POLLIN, 0},
                            {errPipe_, POLLIN, 0}};
    if (poll(fds, 2, msLeft(end)) <= 0) {
      continue;
    }
    if (fds[0].revents != 0 && !drain(master_, screen_)) {
      outputEnded_ = true;
    }
    if (fds[1].revents != 0 && !drain(errPipe_, stderr_)) {
      close(errPipe_);
      errPipe_ = -1;
    }
  }
}

bool PtySession::waitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (ended()) {
      // The last output may arrive together with the exit, so it is read in full before the
      // condition gets its final test.
      readToEnd();
      return done();
    }
    if (msLeft(end) == 0) {
      return false;
    }
    // The short limit has conditions that don't depend on output, such as terminal settings,
    // tested again soon.
    pump(std::min(msLeft(end), 5));
  }
  return true;
}

bool PtySession::waitFor(const std::string& text, int timeoutMs) {
  return waitUntil([&] { return screen_.find(text) != std::string::npos; },
                   timeoutMs);
}

bool PtySession::waitUntilReadingKey(int timeoutMs) {
  // With line editing and echo both off, the program has switched the terminal to taking single
  // keys.
  return waitUntil([&] { return (settings().c_lflag & (ICANON | ECHO)) == 0; },
                   timeoutMs);
}

bool PtySession::waitUntilKeysTaken(int timeoutMs) {
  return waitUntil(
      [&] {
        // Enough bytes read shows the keys have arrived, and sleeping in key mode suggests they
        // have been dealt with. A program that has ended is no longer in state 'S', so the wait
        // then gives false.
        return bytesReadBy(pid_) >= readTarget_ && processState(pid_) == 'S' &&
               (settings().c_lflag & (ICANON | ECHO)) == 0;
      },
      timeoutMs);
}

struct termios PtySession::settings() const {
  struct termios t = {};
  // On Linux, asking the master yields the settings of the slave side, which the program changes.
  tcgetattr(master_, &t);
  return t;
}

void PtySession::signal(int sig) { kill(pid_, sig); }

// Keeps reading while it waits, since a program blocked on a full terminal could not exit. On a
// timeout the program is left running and the call may be repeated; once reaped, the stored result
// is returned.
Ended PtySession::wait(int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      ended_ = decodeStatus(status);
      readToEnd();
      break;
    }
    if (msLeft(end) == 0) {
      Ended e;
      e.timedOut = true;
      return e;
    }
    pump(std::min(msLeft(end), 20));
  }
  return ended_;
}

PipedRun runPiped(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& input, int timeoutMs) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must also drop its copy of in[1], or its own standard input would never come to an
    // end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      close(fd);
    }
    execFenwix(args, cwd);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing to a pipe the program has closed now fails with EPIPE instead of ending the test
  // process. The setting outlasts this call.
  signal(SIGPIPE, SIG_IGN);
  // The input is small; a program that stops reading early just closes it.
  std::size_t sent = 0;
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  PipedRun result;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  // Input and output take turns in one loop: sending everything first could leave both sides
  // blocked on full pipes.
  while (outOpen || errOpen) {
    if (in[1] >= 0 && sent < input.size()) {
      const ssize_t n =
          ::write(in[1], input.data() + sent, input.size() - sent);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // The reader is gone, so the rest counts as sent and the pipe is closed below.
        sent = input.size();
      }
      if (sent == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    struct pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0},
                            {errOpen ? err[0] : -1, POLLIN, 0}};
    if (msLeft(end) == 0) {
      kill(pid, SIGKILL);
      result.ended.timedOut = true;
      break;
    }
    // The input pipe isn't polled, so the 20 ms limit also decides how soon a full one is tried
    // again.
    poll(fds, 2, std::min(msLeft(end), 20));
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      outOpen = drain(out[0], result.out);
    }
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      errOpen = drain(err[0], result.err);
    }
  }
  if (in[1] >= 0) {
    close(in[1]);
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout the status would only show our own SIGKILL, so timedOut is kept instead.
  if (!result.ended.timedOut) {
    result.ended = decodeStatus(status);
  }
  return result;
}

// Compares the four flag words and the control characters; line speeds are left out.
bool sameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

PipedRun runPipedOnCpus(bool oneCpu, const std::vector<std::string>& args,
                        const std::string& cwd) {
  if (!oneCpu) {
    return runPiped(args, cwd);
  }
  // Holds the restriction until the return. The child inherits it through fork and exec.
  const OneCpu only;
  return runPiped(args, cwd);
}

// Narrows the calling thread to the first CPU it is allowed: from CPUs 2 and 3, only 2 remains.
// The destructor puts the saved mask back.
OneCpu::OneCpu() {
  sched_getaffinity(0, sizeof saved_, &saved_);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved_)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
}

OneCpu::~OneCpu() { sched_setaffinity(0, sizeof saved_, &saved_); }

// Counts the CPUs this thread may use, not those installed, so it is false while a OneCpu is in
// force.
bool severalCpus() {
  cpu_set_t mask;
  return sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 1;
}

}  // namespace fenwix::testing
