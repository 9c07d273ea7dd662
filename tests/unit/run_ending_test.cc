// The one list of the signals that end the run against the tests' own,
// and a fault raised inside a writer, which must end the run at once.
#include "platform/run_ending.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/piece_files.h"
#include "platform/piece_guard.h"
#include "platform/worker_threads.h"
#include "support/ending_signals.h"

namespace fenwix {
namespace {

TEST(RunEnding, TakesEverySignalThatEndsTheProcess) {
  int count = 0;
  const EndingSignal* list = endingSignals(count);
  std::vector<int> program;
  for (int i = 0; i < count; ++i) {
    program.push_back(list[i].number);
  }
  std::vector<int> expected = testing::everyEndingSignal();
  std::sort(program.begin(), program.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(program, expected);
  EXPECT_EQ(std::count(program.begin(), program.end(), SIGPIPE), 0);
}

void abortWhileWriting(void*) {
  beginPieceWrite();
  std::abort();
}

// abort() in a writer, while a piece is guarded: the handler runs on that
// thread and must not wait for the writes under way, its own among them.
TEST(RunEnding, AnAbortInsideAWriterEndsTheRunWithoutAHang) {
  char pattern[] = "/tmp/fenwix-ending-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    startRunEnding();
    const int fd = createPiece((dir + "/P.001").c_str(), 0644);
    std::int64_t start = 0;
    std::atomic<int> created{1};
    std::atomic<std::int64_t> kept{0};
    guardPieces(&start, 1, &fd, &created, &kept);
    startWorkerThreads(1, abortWhileWriting, nullptr);
    joinWorkerThreads();
    _exit(0);
  }
  int status = 0;
  pid_t ended = 0;
  // Thirty seconds: a hang never ends, and a machine under load may take
  // seconds to let the child run at all.
  for (int tries = 0; tries < 3000 && ended == 0; ++tries) {
    ended = waitpid(child, &status, WNOHANG);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_NE(ended, 0) << "the run hung";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  // It publishes nothing: the piece is left as a kill leaves it.
  struct stat info;
  EXPECT_NE(lstat((dir + "/P.001").c_str(), &info), 0);
  EXPECT_EQ(removeLeftoverPieces((dir + "/P.001").c_str()), 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace fenwix
