/*
 * Forks a child program and steers it from one poll loop in the parent: data goes down a pipe to
 * its standard input, its screen and error output are gathered, and keys are typed when their
 * prompts show up. Feeder owns the pipe's writing end and decides when and how much to write,
 * while drainInto empties the reading ends. The loop has to come round every few milliseconds,
 * because the child's end and the deadline are checked there. Output still buffered when the child
 * has ended is collected before the result is returned.
 */
#include "e2e/stream_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <stdexcept>

namespace fenwix::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Appends what is ready; false at the end (a terminal whose last user
// closed it reads EIO).
bool drainInto(int fd, std::string& text) {
  char chunk[4096];
  const ssize_t got = read(fd, chunk, sizeof chunk);
  if (got > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  // Nothing ready yet counts as still open, so a caller that loops on the result goes on until the
  // real end.
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// The writing end of the data pipe, fed chunk by chunk with pauses.
class Feeder {
 public:
  Feeder(int fd, const std::string& data, const Chunking& chunking)
      : fd_(fd), data_(data), chunking_(chunking), rng_(chunking.seed) {
    if (data_.empty()) {
      stop();
    }
  }
  ~Feeder() { stop(); }

  bool wantsToWrite() const { return fd_ >= 0 && Clock::now() >= resume_; }
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // How long the pause still lasts, at most capMs.
  int pauseLeftMs(int capMs) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          resume_ - Clock::now())
                          .count();
    return static_cast<int>(std::clamp<long>(left, 0, capMs));
  }

  void writeChunk() {
    // With maxChunk 4096, a draw of 10000 gives 1 + 1808 = 1809 bytes, or 500 when just 500 are
    // left. maxChunk must not be 0, as it is the divisor.
    const std::size_t size = std::min<std::size_t>(
        data_.size() - sent_,
        1 + rng_() % static_cast<std::uint32_t>(chunking_.maxChunk));
    const ssize_t n = ::write(fd_, data_.data() + sent_, size);
    // A full pipe leaves sent_ as it was, so a later call offers the same bytes again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    if (n <= 0) {
      stop();  // the program closed the pipe (it ended, or stopped at 0x1A)
      return;
    }
    sent_ += static_cast<std::size_t>(n);
    if (sent_ == data_.size()) {
      // Closing is what tells the program that its input has ended.
      stop();
      return;
    }
    if (chunking_.pauseEvery > 0 &&
        rng_() % static_cast<std::uint32_t>(chunking_.pauseEvery) == 0) {
      resume_ = Clock::now() +
                std::chrono::microseconds(
                    rng_() % static_cast<std::uint32_t>(chunking_.pauseMaxUs));
    }
  }

  void stop() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  // Held by reference: the caller's string must outlive the Feeder.
  const std::string& data_;
  Chunking chunking_;
  std::mt19937 rng_;
  std::size_t sent_ = 0;
  Clock::time_point resume_ = Clock::now();
};

// Keys typed before the program reads them would be echoed by the
// terminal itself; they are typed once it holds the terminal in its
// key-read mode.
bool inKeyRead(int master) {
  struct termios t = {};
  return tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

// In the child: a session of its own, with the terminal as its controlling
// one when there is a terminal.
[[noreturn]] void startChild(const std::vector<std::string>& args,
                             const std::string& cwd, int dataRead,
                             int screenWrite, int errWrite, bool terminal) {
  // Only a session leader can take a controlling terminal, so this comes before TIOCSCTTY; without
  // a terminal it leaves the program with none.
  setsid();
  if (terminal) {
    ioctl(screenWrite, TIOCSCTTY, 0);
  }
  dup2(dataRead, 0);
  dup2(screenWrite, 1);
  dup2(errWrite, 2);
  // The inherited copy of the data pipe's writing end must go, or the program would never see the
  // end of its own input.
  for (int fd = 3; fd < 256; ++fd) {
    close(fd);
  }
  execFenwix(args, cwd);
}

}  // namespace

StreamRun runWithStream(const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& data,
                        const Chunking& chunking, Keyboard keyboard,
                        const std::vector<Answer>& answers, int timeoutMs) {
  // A write to a pipe the program has closed then returns an error, which writeChunk handles,
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  const bool terminal = keyboard == Keyboard::terminal;
  int dataPipe[2], errPipe[2], screen[2];
  if (pipe(dataPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (terminal) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&screen[0], &screen[1], nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
  } else if (pipe(screen) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    startChild(args, cwd, dataPipe[0], screen[1], errPipe[1], terminal);
  }
  // While the parent held the output pipes' writing ends, they would never report their end and
  // the draining after the child's exit would not finish.
  close(dataPipe[0]);
  close(errPipe[1]);
  close(screen[1]);
  for (int fd : {dataPipe[1], errPipe[0], screen[0]}) {
    // A blocking write to a full pipe would stall the loop past its deadline.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  StreamRun run;
  Feeder feeder(dataPipe[1], data, chunking);
  std::size_t nextAnswer = 0;
  std::size_t searchFrom = 0;
  bool screenOpen = true, errOpen = true;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (nextAnswer < answers.size()) {
      const std::string& text = answers[nextAnswer].after;
      const std::string after = terminal ? onScreen(text) : text;
      const std::size_t at = run.screen.find(after, searchFrom);
      if (at == std::string::npos || (terminal && !inKeyRead(screen[0]))) {
        break;
      }
      // The next search starts behind this match, so the same prompt awaited twice needs a second
      // appearance: a match at 10 of length 6 moves the start to 16.
      searchFrom = at + after.size();
      const std::string& keys = answers[nextAnswer].keys;
      if (::write(screen[0], keys.data(), keys.size()) < 0) {
        break;
      }
      ++nextAnswer;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.ended = decodeStatus(status);
      feeder.stop();
      while (screenOpen && drainInto(screen[0], run.screen)) {
      }
      while (errOpen && drainInto(errPipe[0], run.err)) {
      }
      if (terminal) {
        tcgetattr(screen[0], &run.settingsAfter);
      }
      break;
    }
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      run.ended.timedOut = true;
      break;
    }
    // poll skips negative descriptors. A pausing feeder is left out because a pipe with room is
    // writable at once and would cut the wait short.
    struct pollfd fds[3] = {
        {feeder.wantsToWrite() ? feeder.fd() : -1, POLLOUT, 0},
        {screenOpen ? screen[0] : -1, POLLIN, 0},
        {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    // A pause with 0.4 ms left rounds down to 0, which would make the loop spin, so the wait is at
    // least 1 ms.
    poll(fds, 3,
         feeder.open() && !feeder.wantsToWrite()
             ? std::max(1, feeder.pauseLeftMs(5))
             : 5);
    if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      feeder.writeChunk();
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      screenOpen = drainInto(screen[0], run.screen);
    }
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      errOpen = drainInto(errPipe[0], run.err);
    }
  }
  close(screen[0]);
  close(errPipe[0]);
  return run;
}

}  // namespace fenwix::testing
