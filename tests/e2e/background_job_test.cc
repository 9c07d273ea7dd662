// The program started in the background of a terminal, as "fenwix ... &"
// from a shell: signals must do to it what they do to any background job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// What happened to the program, as its parent saw it.
struct Change {
  char kind = 0;  // 'S' stopped, 'C' continued, 'E' exited, 'K' killed,
                  // 0 nothing within the time
  int value = 0;  // the signal, or the exit status
};

// A batch split in a process group of its own on a new terminal whose
// foreground group is its parent's. Standard output is a pipe of one page
// that is not read until drain(), so the run blocks on it, signal handlers
// installed, while the test sends its signals.
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::string& cwd) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    const std::string slaveName = ptsname(master_);
    int out[2];
    int report[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(report), 0);
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    const std::string binary = fenwixBinary();

    leader_ = fork();
    if (leader_ == 0) {
      // The session leader owns the terminal and stays in its foreground.
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        dup2(slave, 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0) {
          _exit(126);
        }
        execl(binary.c_str(), binary.c_str(), "IN", "P", "/S1", "/X",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      setpgid(job, job);
      write(report[1], &job, sizeof job);
      for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED | WCONTINUED) != job) {
          _exit(0);
        }
        char change[2] = {0, 0};
        if (WIFSTOPPED(status)) {
          change[0] = 'S';
          change[1] = static_cast<char>(WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
          change[0] = 'C';
        } else if (WIFEXITED(status)) {
          change[0] = 'E';
          change[1] = static_cast<char>(WEXITSTATUS(status));
        } else {
          change[0] = 'K';
          change[1] = static_cast<char>(WTERMSIG(status));
        }
        write(report[1], change, 2);
        if (change[0] == 'E' || change[0] == 'K') {
          _exit(0);
        }
      }
    }
    close(out[1]);
    close(report[1]);
    out_ = out[0];
    report_ = report[0];
    EXPECT_EQ(read(report_, &job_, sizeof job_),
              static_cast<ssize_t>(sizeof job_));
  }

  ~BackgroundRun() {
    if (job_ > 0) {
      kill(job_, SIGKILL);
    }
    kill(leader_, SIGKILL);
    waitpid(leader_, nullptr, 0);
    close(out_);
    close(report_);
    close(master_);
  }

  // True once the output pipe is full and the program asleep in its
  // write. A line that does not fit whole waits: writes this short are
  // atomic.
  bool blockedOnOutput() {
    const int capacity = fcntl(out_, F_GETPIPE_SZ);
    return waitUntil([&] {
      return bytesInPipe(out_) > capacity - 64 && processState(job_) == 'S';
    });
  }

  void signal(int sig) { kill(job_, sig); }

  Change next(int timeoutMs = patienceMs) {
    struct pollfd ready = {report_, POLLIN, 0};
    Change change;
    char bytes[2];
    if (poll(&ready, 1, timeoutMs) > 0 && read(report_, bytes, 2) == 2) {
      change.kind = bytes[0];
      change.value = static_cast<unsigned char>(bytes[1]);
    }
    return change;
  }

  // Reads all the program writes until it closes its output.
  void drain() {
    char bytes[4096];
    struct pollfd ready = {out_, POLLIN, 0};
    while (poll(&ready, 1, patienceMs) > 0 &&
           read(out_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int master_ = -1;
  int out_ = -1;
  int report_ = -1;
  pid_t leader_ = -1;
  pid_t job_ = -1;
};

// 400 pieces of 1000 bytes: more progress lines than the pipe holds.
void writeInput(const TempDir& dir) {
  dir.write("IN", std::string(400000, 'x'));
}

TEST(BackgroundJob, EndsOnSigterm) {
  TempDir dir;
  writeInput(dir);
  BackgroundRun run(dir.path());
  ASSERT_TRUE(run.blockedOnOutput());
  run.signal(SIGTERM);
  const Change change = run.next();
  EXPECT_EQ(change.kind, 'K') << "stopped by signal " << change.value;
  EXPECT_EQ(change.value, SIGTERM);
}

TEST(BackgroundJob, StopsOnSigtstpAndGoesOnWhenContinued) {
  TempDir dir;
  writeInput(dir);
  BackgroundRun run(dir.path());
  ASSERT_TRUE(run.blockedOnOutput());
  run.signal(SIGTSTP);
  Change change = run.next();
  EXPECT_EQ(change.kind, 'S');
  EXPECT_EQ(change.value, SIGTSTP);
  run.signal(SIGCONT);
  EXPECT_EQ(run.next().kind, 'C');
  run.drain();
  change = run.next();
  EXPECT_EQ(change.kind, 'E') << "stopped by signal " << change.value;
  EXPECT_EQ(change.value, 0);
  EXPECT_TRUE(dir.exists("P.400"));
}

}  // namespace
}  // namespace fenwix::testing
