// Pieces written side by side, under the real binary on real filesystems:
// a small tmpfs that fills although its free space covered the input, one
// too small for it or for its pieces in whole pages from the start, and a
// signal in the middle of a copy.
// The block-by-block copy to compare with is the same binary allowed one
// CPU, where it never writes side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/piece_series.h"
#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A tmpfs of the given size on "t" in a fresh directory, unmounted at the
// end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(long bytes) : point_(dir_.file("t")) {
    mkdir(point_.c_str(), 0755);
    if (geteuid() != 0) {
      skip_ = "mounting a tmpfs needs root";
    } else if (!shell("mount -t tmpfs -o size=" + std::to_string(bytes) +
                      " tmpfs '" + point_ + "'")) {
      skip_ = "a tmpfs cannot be mounted here";
    }
  }
  ~SmallTmpfs() {
    if (skip_.empty()) {
      shell("umount '" + point_ + "' || umount -l '" + point_ + "'");
    }
  }
  const std::string& skipReason() const { return skip_; }
  const TempDir& dir() const { return dir_; }
  std::string series() const { return point_ + "/PART"; }

 private:
  TempDir dir_;
  std::string point_;
  std::string skip_;
};

// The program in dir with nothing to read and nothing shown, for a signal
// to end it.
pid_t startQuietly(const std::vector<std::string>& args, const TempDir& dir) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execFenwix(args, dir.path());
  }
  return child;
}

// 400000 bytes in pieces of 10000: each piece takes three pages, so 39
// planned pieces need more than the 100 pages that cover the input's bytes.
constexpr std::size_t fullLength = 400000;
constexpr long tmpfsPages = 100;

TEST(SideBySideOnDisk, ATmpfsThatFillsLeavesWhatAFullDiskMay) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  const std::string input = lines(fullLength, 7);
  TempDir clean;
  clean.write("IN", input);
  const PipedRun expected =
      runPiped({"IN", "PART", "/S10", "/L", "/X"}, clean.path());
  ASSERT_EQ(expected.ended.exitCode, 0) << expected.err;
  const std::vector<std::string> whole = pieces(clean.file("PART"));

  SmallTmpfs disk(tmpfsPages * 4096);
  if (!disk.skipReason().empty()) {
    GTEST_SKIP() << disk.skipReason();
  }
  disk.dir().write("IN", input);
  const PipedRun r =
      runPiped({"IN", "t/PART", "/S10", "/L", "/X"}, disk.dir().path());
  EXPECT_EQ(r.ended.exitCode, 1);
  // The transcript of the clean run, up to the piece that failed.
  const std::size_t last = r.out.rfind("Writing t/PART.");
  ASSERT_NE(last, std::string::npos) << r.out;
  const int failing = std::atoi(r.out.c_str() + last + 15);
  EXPECT_EQ(r.err, writeFailed + because(r.out.substr(last + 8, 10), noSpace));
  std::string transcript = expected.out;
  for (std::size_t at = 0;
       (at = transcript.find("PART.", at)) != std::string::npos; at += 7) {
    transcript.insert(at, "t/");
  }
  EXPECT_EQ(transcript.compare(0, r.out.size(), r.out), 0) << r.out;
  // The piece that failed holds what the disk took of it; when that was
  // not a byte, the failed run removed it, as any empty file it made.
  const std::vector<std::string> got = pieces(disk.series());
  const int kept = static_cast<int>(got.size());
  ASSERT_TRUE(kept == failing || kept == failing - 1) << kept;
  for (int k = 0; k + 1 < failing; ++k) {
    EXPECT_TRUE(got[k] == whole[k]) << "piece " << k + 1 << " is incomplete";
  }
  if (kept == failing) {
    EXPECT_FALSE(got.back().empty());
    EXPECT_EQ(whole[failing - 1].compare(0, got.back().size(), got.back()), 0);
  }
  EXPECT_FALSE(exists(pieceName(disk.series(), failing + 1)));
}

// Too small for the input's bytes, or for the whole pages that its pieces
// take though not for the bytes: the run is the one-by-one run, which
// leaves every piece that fitted complete.
TEST(SideBySideOnDisk, ATmpfsTooSmallForTheInputGoesOneByOne) {
  const std::string input = lines(fullLength, 8);
  for (const long pages : {64L, tmpfsPages}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::vector<PipedRun> runs;
    std::vector<std::vector<std::string>> series;
    for (const bool oneCpu : {false, true}) {
      SmallTmpfs disk(pages * 4096);
      if (!disk.skipReason().empty()) {
        GTEST_SKIP() << disk.skipReason();
      }
      disk.dir().write("IN", input);
      if (oneCpu) {
        OneCpu only;
        runs.push_back(
            runPiped({"IN", "t/PART", "/S10", "/X"}, disk.dir().path()));
      } else {
        runs.push_back(
            runPiped({"IN", "t/PART", "/S10", "/X"}, disk.dir().path()));
      }
      series.push_back(pieces(disk.series()));
    }
    EXPECT_EQ(runs[0].ended.exitCode, 1);
    EXPECT_EQ(runs[0].ended.exitCode, runs[1].ended.exitCode);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(runs[0].err, runs[1].err);
    EXPECT_TRUE(series[0] == series[1]);
  }
}

TEST(SideBySideOnDisk, ASignalLeavesCompletePiecesThenAtMostOnePartialOne) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  constexpr std::size_t length = 96 * 1024 * 1024;
  const std::string input = lines(length, 9);
  TempDir clean;
  clean.write("IN", input);
  ASSERT_EQ(
      runPiped({"IN", "PART", "/S4000", "/X"}, clean.path()).ended.exitCode, 0);
  const std::vector<std::string> whole = pieces(clean.file("PART"));
  ASSERT_EQ(whole.size(), 26u);
  // Killed at a different moment each time, from before the first piece
  // is announced to after the run, by the signals a user or a system sends
  // most (USR1 and ALRM have no handler of the terminal's own).
  struct Kill {
    int signal;
    int delayUs;
  };
  for (const Kill k :
       {Kill{SIGTERM, 0}, Kill{SIGTERM, 2000}, Kill{SIGTERM, 5000},
        Kill{SIGTERM, 10000}, Kill{SIGTERM, 20000}, Kill{SIGTERM, 40000},
        Kill{SIGUSR1, 5000}, Kill{SIGALRM, 10000}, Kill{SIGRTMIN, 5000}}) {
    const int delayUs = k.delayUs;
    SCOPED_TRACE("signal " + std::to_string(k.signal) + " after " +
                 std::to_string(delayUs) + " us");
    TempDir dir;
    ASSERT_EQ(link(clean.file("IN").c_str(), dir.file("IN").c_str()), 0);
    const pid_t child = startQuietly({"IN", "PART", "/S4000", "/X"}, dir);
    usleep(static_cast<useconds_t>(delayUs));
    kill(child, k.signal);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<std::string> left = pieces(dir.file("PART"));
    expectWhatOneByOneCouldLeave(left, whole, dir.file("PART"));
  }
}

// What sha256sum prints for the pieces SERIES.001 on, in the folder: the
// list a run with /C must write, line for line.
std::string sha256sumOf(const TempDir& dir, const std::string& series) {
  const std::string out = dir.file("sha256sum.out");
  EXPECT_TRUE(shell("(cd '" + dir.path() + "' && sha256sum " + series +
                    ".[0-9][0-9][0-9] > '" + out + "')"));
  const std::string listed = readFile(out);
  std::remove(out.c_str());
  return listed;
}

// Each worker reads back the pieces it writes and hashes them: the list is
// sha256sum's of the pieces on disk, and the list the one-CPU run writes
// (one piece after the other, each read back once it is closed). Pieces
// within a block and pieces of several moves; the last one short, with the
// input's last bytes outside whole blocks.
TEST(SideBySideSums, TheListOfPiecesWrittenSideBySideIsSha256sums) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  struct Case {
    const char* size;
    std::size_t length;
    std::size_t count;
  };
  for (const Case c : {Case{"/S10", 107 * 10000 + 5003, 108},
                       Case{"/S2500", 4 * 2500000 + 70001, 5}}) {
    SCOPED_TRACE(c.size);
    const std::string input = lines(c.length, 10);
    std::vector<std::string> lists;
    for (const bool oneCpu : {false, true}) {
      TempDir dir;
      dir.write("IN", input);
      PipedRun r;
      if (oneCpu) {
        OneCpu only;
        r = runPiped({"IN", "PART", c.size, "/X", "/C"}, dir.path());
      } else {
        r = runPiped({"IN", "PART", c.size, "/X", "/C"}, dir.path());
      }
      ASSERT_EQ(r.ended.exitCode, 0) << r.err;
      ASSERT_EQ(pieces(dir.file("PART")).size(), c.count);
      lists.push_back(readFile(dir.file("PART-SUMS.sha256")));
      EXPECT_EQ(lists.back(), sha256sumOf(dir, "PART"));
    }
    EXPECT_EQ(lists[0], lists[1]);
  }
}

// A disk that fills under the workers ends the run before any list is
// written, under any name: none claims pieces that are not whole.
TEST(SideBySideSums, ATmpfsThatFillsLeavesNoList) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  SmallTmpfs disk(tmpfsPages * 4096);
  if (!disk.skipReason().empty()) {
    GTEST_SKIP() << disk.skipReason();
  }
  disk.dir().write("IN", lines(fullLength, 11));
  const PipedRun r =
      runPiped({"IN", "t/PART", "/S10", "/L", "/X", "/C"}, disk.dir().path());
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_NE(r.err.find(noSpace), std::string::npos) << r.err;
  EXPECT_TRUE(shell("cd '" + disk.dir().path() +
                    "/t' && ! ls -A | grep -v '^PART\\.[0-9][0-9][0-9]$'"))
      << "a file beside the pieces";
}

// Killed while the workers write and hash, a run with the list leaves what
// one piece after the other could leave, and no list unless the series is
// whole.
TEST(SideBySideSums, ASignalLeavesNoListAndWhatOneByOneCouldLeave) {
  if (!severalCpus()) {
    GTEST_SKIP() << "one CPU: nothing is written side by side";
  }
  const std::string input = lines(48 * 1024 * 1024, 12);
  TempDir clean;
  clean.write("IN", input);
  ASSERT_EQ(
      runPiped({"IN", "PART", "/S4000", "/X"}, clean.path()).ended.exitCode, 0);
  const std::vector<std::string> whole = pieces(clean.file("PART"));
  for (const int delayUs : {0, 5000, 20000, 60000}) {
    SCOPED_TRACE("after " + std::to_string(delayUs) + " us");
    TempDir dir;
    ASSERT_EQ(link(clean.file("IN").c_str(), dir.file("IN").c_str()), 0);
    const pid_t child = startQuietly({"IN", "PART", "/S4000", "/X", "/C"}, dir);
    usleep(static_cast<useconds_t>(delayUs));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      continue;  // done before the signal came: the list is whole
    }
    const std::vector<std::string> left = pieces(dir.file("PART"));
    expectWhatOneByOneCouldLeave(left, whole, dir.file("PART"));
    // A signal that comes after the list was named, on the way out, ends
    // the run with the series whole: the list may stay then, and only
    // then. It must never claim a piece that is not whole.
    if (shell("cd '" + dir.path() + "' && ls -A | grep -qi sums")) {
      EXPECT_EQ(left, whole) << "a list beside a series that is not whole";
      EXPECT_TRUE(shell("cd '" + dir.path() +
                        "' && sha256sum -c --quiet PART-SUMS.sha256"))
          << "a list that does not check";
    }
  }
}

}  // namespace
}  // namespace fenwix::testing
