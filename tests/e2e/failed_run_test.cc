// What a failed or interrupted run of the real binary leaves: the pieces
// with bytes, and the files it did not create, but no empty file it created
// itself, which would block the corrected run with "already exists".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

TEST(FailedRun, LeavesNoEmptyPieceInTheWayOfTheCorrectedRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string answers;  // over a pipe, closed after them
  };
  const Case cases[] = {
      {"input not found", {"nosuch.log", "NS", "/S100/X"}, ""},
      {"size refused", {"IN", "NS", "/S0", "/X"}, ""},
      {"too many names", {"IN", "NS", "EXTRA", "/X"}, ""},
      {"answers run out at the limit question", {"IN", "NS"}, ""},
      {"escape at the size", {"IN", "NS"}, "s\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("IN", "some lines\nof input\n");
    const PipedRun failed = runPiped(c.args, dir.path(), c.answers);
    EXPECT_EQ(failed.ended.exitCode, 1) << failed.err;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"IN"});
    // The corrected run goes through.
    const PipedRun again = runPiped({"IN", "NS", "/S100/X"}, dir.path());
    EXPECT_EQ(again.ended.exitCode, 0) << again.err;
    EXPECT_EQ(dir.read("NS.001"), "some lines\nof input\n");
  }
}

// A file written over after Y is made anew by the run: left empty, it goes
// too. The files the run did not create, and the pieces with bytes, stay.
TEST(FailedRun, KeepsThePiecesWithBytesAndTheFilesOfOthers) {
  TempDir dir;
  dir.write("IN", std::string(2500, 'i'));
  dir.write("P.001", "old");
  dir.write("P.003", "");  // someone else's, empty: not the run's to remove
  // Y for P.001, which is made anew; N for P.003, then escape at the
  // series question asked next.
  const PipedRun r = runPiped({"IN", "P", "/S1"}, dir.path(), "yn\x1b");
  EXPECT_EQ(r.ended.exitCode, 1) << r.err;
  EXPECT_EQ(dir.read("P.001"), std::string(1000, 'i'));
  EXPECT_EQ(dir.read("P.002"), std::string(1000, 'i'));
  EXPECT_TRUE(dir.exists("P.003"));
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"IN", "P.001", "P.002", "P.003"}));

  // Y again, then escape at once: the new, empty P.001 is removed; the old
  // one was given up at the Y.
  TempDir second;
  second.write("IN", "x");
  second.write("P.001", "old");
  const PipedRun s = runPiped({"IN", "P"}, second.path(), "y\x1b");
  EXPECT_EQ(s.ended.exitCode, 1) << s.err;
  EXPECT_EQ(second.list(), std::vector<std::string>{"IN"});
}

// A run without a terminal, ended by a signal while it waits: its handlers
// are there all the same, and remove the empty piece before it ends.
TEST(FailedRun, ASignalRemovesTheEmptyPieceWithoutATerminalToo) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    dir.write("IN", "hello\n");
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(keys[0], STDIN_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(keys[1]);
      execFenwix({"IN", "OUT"}, dir.path());
    }
    close(keys[0]);
    // At the limit question, the first piece made and empty.
    ASSERT_TRUE(waitUntil([&] {
      return hasUnfinishedPiece(dir.path(), "OUT.001") &&
             processState(pid) == 'S';
    }));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(keys[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(dir.exists("OUT.001"));
    EXPECT_EQ(unfinishedPieces(dir.path()), 0);
  }
}

}  // namespace
}  // namespace fenwix::testing
