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
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      execFenwix({"IN", "PART", "/S4000", "/X"}, dir.path());
    }
    usleep(static_cast<useconds_t>(delayUs));
    kill(child, k.signal);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<std::string> left = pieces(dir.file("PART"));
    expectWhatOneByOneCouldLeave(left, whole, dir.file("PART"));
  }
}

}  // namespace
}  // namespace fenwix::testing
