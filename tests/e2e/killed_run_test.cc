// Runs of the real binary that end without the program seeing it coming
// (SIGKILL, as the out-of-memory killer and a crash end it), or by a
// signal from outside, or at the file size limit: the files that bear piece
// names are whole pieces with no gap, and the next run tidies up the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/ending_signals.h"
#include "support/piece_series.h"
#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// How the pieces are written: side by side (a regular input on a local
// disk with several CPUs), one after the other (one CPU), or from a pipe.
enum class Way { sideBySide, oneByOne, stream };

const char* nameOf(Way way) {
  return way == Way::sideBySide ? "side by side"
         : way == Way::oneByOne ? "one by one"
                                : "from a pipe";
}

struct Child {
  pid_t fenwix = -1;
  pid_t writer = -1;  // the cat feeding the pipe
};

// Starts the split of IN into PART in dir, the way asked.
Child start(Way way, const std::string& dir, rlim_t fileSizeLimit = 0,
            const std::string& series = "PART") {
  std::vector<std::string> args = {"IN", series, "/S4000", "/X"};
  Child c;
  int pipeEnds[2] = {-1, -1};
  if (way == Way::stream) {
    args[0] = "-";
    EXPECT_EQ(pipe(pipeEnds), 0);
    c.writer = fork();
    if (c.writer == 0) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      // Killed mid-write once the reader is gone: nothing to say.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      execlp("cat", "cat", (dir + "/IN").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  c.fenwix = fork();
  if (c.fenwix == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(way == Way::stream ? pipeEnds[0] : null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (pipeEnds[0] >= 0) {
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // In the sanitizer build the sanitizer's own handlers are the start
    // actions of the fault signals; run from an arbitrary point of the
    // program (as a signal sent from outside comes) they can hang on the
    // sanitizer's locks. These runs are about the program's ending.
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
      const std::string without = std::string(options) +
                                  ":handle_segv=0:handle_sigbus=0:"
                                  "handle_sigfpe=0:handle_sigill=0";
      setenv("ASAN_OPTIONS", without.c_str(), 1);
    }
    if (fileSizeLimit > 0) {
      struct rlimit limit = {fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (way == Way::oneByOne) {
      OneCpu one;
      execFenwix(args, dir);
    }
    execFenwix(args, dir);
  }
  if (pipeEnds[0] >= 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
  return c;
}

int finish(const Child& c) {
  int status = 0;
  waitpid(c.fenwix, &status, 0);
  if (c.writer > 0) {
    kill(c.writer, SIGKILL);
    waitpid(c.writer, nullptr, 0);
  }
  return status;
}

// The named pieces are the first pieces of the completed run, each whole.
void expectWholePiecesOnly(const std::vector<std::string>& left,
                           const std::vector<std::string>& whole,
                           const std::string& series) {
  ASSERT_LE(left.size(), whole.size());
  for (std::size_t k = 0; k < left.size(); ++k) {
    EXPECT_TRUE(left[k] == whole[k]) << "piece " << k + 1 << " is not whole";
  }
  for (std::size_t n = left.size() + 2; n <= whole.size(); ++n) {
    EXPECT_FALSE(exists(pieceName(series, static_cast<int>(n))))
        << "piece " << n << " after a gap";
  }
}

class KilledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    clean_.write("IN", lines(64 * 1024 * 1024, 5));
    ASSERT_EQ(
        runPiped({"IN", "PART", "/S4000", "/X"}, clean_.path()).ended.exitCode,
        0);
    whole_ = pieces(clean_.file("PART"));
    ASSERT_EQ(whole_.size(), 17u);
  }
  TempDir clean_;
  std::vector<std::string> whole_;
};

TEST_F(KilledRun, LeavesOnlyWholeNamedPiecesAndTheNextRunTidiesUp) {
  for (const Way way : {Way::sideBySide, Way::oneByOne, Way::stream}) {
    if (way == Way::sideBySide && !severalCpus()) {
      continue;
    }
    for (const int delayUs : {0, 3000, 10000, 30000, 80000, 200000}) {
      SCOPED_TRACE(std::string(nameOf(way)) + ", killed after " +
                   std::to_string(delayUs) + " us");
      TempDir dir;
      ASSERT_EQ(link(clean_.file("IN").c_str(), dir.file("IN").c_str()), 0);
      const Child c = start(way, dir.path());
      usleep(static_cast<useconds_t>(delayUs));
      kill(c.fenwix, SIGKILL);
      finish(c);
      const std::vector<std::string> left = pieces(dir.file("PART"));
      expectWholePiecesOnly(left, whole_, dir.file("PART"));
      const int unfinished = unfinishedPieces(dir.path());

      // The same command again: it removes what was left unfinished and
      // says which pieces stand complete; the first piece, if named, is in
      // the way as before.
      const PipedRun again =
          runPiped({"IN", "PART", "/S4000", "/X"}, dir.path());
      EXPECT_EQ(unfinishedPieces(dir.path()), 0);
      if (unfinished > 0) {
        std::string said =
            "fenwix: removed " + std::to_string(unfinished) +
            (unfinished == 1 ? " unfinished piece" : " unfinished pieces") +
            " of PART left by an interrupted run; ";
        if (left.empty()) {
          said += "no piece of it is complete\n";
        } else if (left.size() == 1) {
          said += "PART.001 is complete\n";
        } else {
          said += "PART.001 to " +
                  pieceName("PART", static_cast<int>(left.size())) +
                  " are complete\n";
        }
        EXPECT_EQ(again.err.substr(0, said.size()), said);
      }
      if (!left.empty()) {
        EXPECT_EQ(again.ended.exitCode, 1);
        for (std::size_t n = 1; n <= left.size(); ++n) {
          unlink(dir.file(pieceName("PART", static_cast<int>(n))).c_str());
        }
        EXPECT_EQ(
            runPiped({"IN", "PART", "/S4000", "/X"}, dir.path()).ended.exitCode,
            0);
      } else {
        EXPECT_EQ(again.ended.exitCode, 0) << again.err;
      }
      EXPECT_TRUE(pieces(dir.file("PART")) == whole_);
    }
  }
}

// Every signal that ends the run, sent from outside at a moment of its
// own, leaves what the one-by-one copy could leave: whole pieces, then at
// most one partial piece, and nothing after it.
TEST_F(KilledRun, EverySignalFromOutsideLeavesWhatOneByOneCouldLeave) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  std::mt19937 random(17);
  for (const int sig : everyEndingSignal()) {
    const int delayUs = static_cast<int>(random() % 60000);
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " +
                 std::to_string(delayUs) + " us");
    TempDir dir;
    ASSERT_EQ(link(clean_.file("IN").c_str(), dir.file("IN").c_str()), 0);
    const Child c = start(Way::sideBySide, dir.path());
    usleep(static_cast<useconds_t>(delayUs));
    kill(c.fenwix, sig);
    const int status = finish(c);
    EXPECT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
    const std::vector<std::string> left = pieces(dir.file("PART"));
    expectWhatOneByOneCouldLeave(left, whole_, dir.file("PART"));
    EXPECT_EQ(unfinishedPieces(dir.path()), 0);
  }
}

// Past the file size limit the run says why and ends as SIGXFSZ ends a
// program, side by side as one by one; the piece cut at the limit stays.
TEST_F(KilledRun, TheFileSizeLimitEndsTheRunBySigxfszEitherWay) {
  for (const Way way : {Way::sideBySide, Way::oneByOne}) {
    SCOPED_TRACE(nameOf(way));
    TempDir dir;
    ASSERT_EQ(link(clean_.file("IN").c_str(), dir.file("IN").c_str()), 0);
    const int status = finish(start(way, dir.path(), 1000000));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "status " << status;
    const std::vector<std::string> left = pieces(dir.file("PART"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].size(), 1000000u);
    EXPECT_TRUE(whole_[0].compare(0, left[0].size(), left[0]) == 0);
    EXPECT_EQ(unfinishedPieces(dir.path()), 0);
  }
}

// The output folder removed under a run: never a success.
TEST_F(KilledRun, TheOutputFolderRemovedUnderTheRunIsAFailure) {
  for (const Way way : {Way::sideBySide, Way::oneByOne}) {
    SCOPED_TRACE(nameOf(way));
    bool caught = false;
    for (int delayUs = 2000; delayUs < 200000 && !caught; delayUs *= 2) {
      TempDir dir;
      ASSERT_EQ(link(clean_.file("IN").c_str(), dir.file("IN").c_str()), 0);
      ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
      const Child c = start(way, dir.path(), 0, "out/PART");
      usleep(static_cast<useconds_t>(delayUs));
      int status = 0;
      if (waitpid(c.fenwix, &status, WNOHANG) != 0) {
        break;  // over before the folder could go: nothing to see
      }
      // Moved away at once (a removal would race with the creations), and
      // removed after.
      ASSERT_EQ(rename(dir.file("out").c_str(), dir.file("gone").c_str()), 0);
      status = finish(c);
      caught = true;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
          << "status " << status;
    }
  }
}

}  // namespace
}  // namespace fenwix::testing
