// Real faults under the real binary: a read error in the middle of the
// input, a disk that fills in the middle of a piece, and a close that
// reports a late write failure, all served by the tests' own FUSE
// filesystem (tests/fuse/fault_fs.c).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_mount.h"
#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// Byte i of the filesystem's "input", as fault_fs.c makes it.
char pattern(std::uint64_t i) {
  return static_cast<char>((i * 131u + i / 4093u) & 0xFFu);
}

std::string patternBytes(std::uint64_t from, std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    bytes[i] = pattern(from + i);
  }
  return bytes;
}

// The pieces PREFIX.001 on in a directory, in order.
std::vector<std::string> pieces(const std::string& prefix) {
  std::vector<std::string> found;
  for (int n = 1; n < 1000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    if (!exists(prefix + suffix))
      break;
    found.push_back(readFile(prefix + suffix));
  }
  return found;
}

// Every piece but the last is complete; the last holds what came before
// the fault (none at all when no byte came before it: an empty first piece
// is removed); together they are the input's first bytes, at most limit.
void expectCompletePiecesThenAPrefix(const std::vector<std::string>& got,
                                     std::uint64_t pieceSize,
                                     std::uint64_t limit) {
  if (!got.empty()) {
    EXPECT_FALSE(got.back().empty()) << "an empty last piece stays";
  }
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (i + 1 < got.size()) {
      EXPECT_EQ(got[i].size(), pieceSize) << "piece " << i + 1;
    }
    EXPECT_LE(got[i].size(), pieceSize) << "piece " << i + 1;
    EXPECT_TRUE(got[i] == patternBytes(at, got[i].size()))
        << "piece " << i + 1 << " is not the input's bytes";
    at += got[i].size();
  }
  EXPECT_LE(at, limit);
}

constexpr std::uint64_t inputSize = 300000;
constexpr std::uint64_t badByte = 150000;  // within the fifth 31744-byte block

struct ReadFaultCase {
  const char* what;
  const char* size;      // the /S option
  bool outputOnFaultFs;  // output beside the input, or on the local disk
  std::uint64_t failAt;
};

TEST(RealFaults, AFailedReadEndsTheRunWithErrorElevenAndKeepsTheEarlierPieces) {
  const ReadFaultCase cases[] = {
      {"whole blocks moved by the system, then the bad sector", "/S100", true,
       badByte},
      {"the same with the output on another filesystem", "/S100", false,
       badByte},
      {"pieces smaller than a block: plain reads only", "/S10", true, badByte},
      {"bad byte in the first block", "/S10", true, 1000},
      {"bad byte at the end of a block", "/S100", true, 4 * 31744},
  };
  for (const ReadFaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    FaultMount fs({"--size=" + std::to_string(inputSize),
                   "--fail-at=" + std::to_string(c.failAt)});
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    const std::string series =
        c.outputOnFaultFs ? fs.file("PART") : local.file("PART");
    const PipedRun r = runPiped(
        {"fs/input", c.outputOnFaultFs ? "fs/PART" : "PART", c.size, "/X"},
        local.path());
    EXPECT_EQ(r.ended.exitCode, 1);
    EXPECT_EQ(r.err, readFailed + because("fs/input", ioError));
    const std::uint64_t pieceSize =
        c.size == std::string("/S100") ? 100000 : 10000;
    expectCompletePiecesThenAPrefix(pieces(series), pieceSize, c.failAt);
    // The program moves untouched blocks by splice, not copy_file_range,
    // so the filesystem must never have been asked for a copy of its own.
    EXPECT_EQ(fs.copyCalls(), 0);
  }
}

TEST(RealFaults, SideBySideMeetsAFailedReadAsOneByOne) {
  // The output on the local disk, where the pieces go side by side; the
  // same run allowed one CPU goes one piece after the other. Bad bytes in
  // the first block, inside a block that two pieces share, at a block's
  // start, and in the last whole block.
  constexpr std::uint64_t size = 1000000;
  const std::uint64_t badBytes[] = {1000, 4 * 31744 + 20000, 12 * 31744,
                                    30 * 31744 + 5};
  for (const std::uint64_t failAt : badBytes) {
    for (const char* limit : {"/S30", "/S7", "/N4"}) {
      SCOPED_TRACE(std::string(limit) + " bad byte " + std::to_string(failAt));
      PipedRun runs[2];
      std::vector<std::string> series[2];
      for (int oneCpu = 0; oneCpu < 2; ++oneCpu) {
        FaultMount fs({"--size=" + std::to_string(size),
                       "--fail-at=" + std::to_string(failAt)});
        SKIP_UNLESS_MOUNTED(fs);
        TempDir local;
        linkInto(fs, local);
        runs[oneCpu] = runPipedOnCpus(
            oneCpu != 0, {"fs/input", "PART", limit, "/X"}, local.path());
        series[oneCpu] = pieces(local.file("PART"));
      }
      EXPECT_EQ(runs[0].ended.exitCode, 1);
      EXPECT_EQ(runs[0].err, readFailed + because("fs/input", ioError));
      EXPECT_EQ(runs[0].ended.exitCode, runs[1].ended.exitCode);
      EXPECT_EQ(runs[0].out, runs[1].out);
      EXPECT_EQ(runs[0].err, runs[1].err);
      EXPECT_TRUE(series[0] == series[1]);
    }
  }
}

TEST(RealFaults, WithoutAFaultTheSameRunsSucceed) {
  // The control: the same filesystem and options, and no bad byte.
  for (const bool beside : {true, false}) {
    FaultMount fs({"--size=" + std::to_string(inputSize)});
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    const std::string series = beside ? fs.file("PART") : local.file("PART");
    const PipedRun r = runPiped(
        {"fs/input", beside ? "fs/PART" : "PART", "/S100", "/X"}, local.path());
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    std::string joined;
    for (const std::string& p : pieces(series)) joined += p;
    EXPECT_TRUE(joined == patternBytes(0, inputSize));
  }
}

TEST(RealFaults, AFullDiskInTheMiddleOfAPieceChangesNoOtherFile) {
  const std::string keep = "precious bytes that must stay as they are\n";
  for (const bool inputBeside : {true, false}) {
    SCOPED_TRACE(inputBeside ? "input on the full disk (system copy)"
                             : "input elsewhere (plain writes)");
    // Room for the kept files and two and a half pieces.
    const std::uint64_t room = 2 * keep.size() + 250000;
    FaultMount fs({"--size=" + std::to_string(inputSize),
                   "--space=" + std::to_string(room)});
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    {
      std::ofstream(fs.file("KEEP.TXT"), std::ios::binary) << keep;
      // A later piece's name, made before the run: never reached, never
      // touched.
      std::ofstream(fs.file("PART.009"), std::ios::binary) << keep;
    }
    if (!inputBeside) {
      local.write("IN", patternBytes(0, inputSize));
    }
    const PipedRun r =
        runPiped({inputBeside ? "fs/input" : "IN", "fs/PART", "/S100", "/X"},
                 local.path());
    EXPECT_EQ(r.ended.exitCode, 1);
    EXPECT_EQ(r.err, writeFailed + because("fs/PART.003", noSpace));
    const std::vector<std::string> got = pieces(fs.file("PART"));
    ASSERT_EQ(got.size(), 3u);
    expectCompletePiecesThenAPrefix(got, 100000, inputSize);
    EXPECT_EQ(got[2].size(), 50000u) << "the disk took what it had room for";
    EXPECT_EQ(readFile(fs.file("KEEP.TXT")), keep);
    EXPECT_EQ(readFile(fs.file("PART.009")), keep);
    EXPECT_FALSE(exists(fs.file("PART.004")));
  }
}

TEST(RealFaults, ALateWriteFailureOnCloseIsNeverASuccess) {
  struct CloseCase {
    const char* failing;
    int status;
    std::string err;
  };
  // 300000 bytes in /S100 pieces: PART.003 is the last.
  const CloseCase cases[] = {
      {"PART.002", 1, writeFailed + because("fs/PART.002", ioError)},
      {"PART.003", 255,
       "fenwix: fs/PART.003: Input/output error; the piece is kept "
       "unfinished as fs/.PART.003."},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.failing);
    FaultMount fs({"--size=" + std::to_string(inputSize),
                   std::string("--flush-fails=") + c.failing});
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    const PipedRun r =
        runPiped({"fs/input", "fs/PART", "/S100", "/X"}, local.path());
    EXPECT_EQ(r.ended.exitCode, c.status);
    // The unfinished name ends in a mark of the run.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // A failed run keeps the piece under its name; the last piece of a run
    // that otherwise completed keeps its unfinished name.
    EXPECT_EQ(exists(fs.file(c.failing)), c.status == 1);
    EXPECT_EQ(unfinishedPieces(fs.file(""), c.failing),
              c.status == 255 ? 1 : 0);
    EXPECT_TRUE(readFile(fs.file("PART.001")) == patternBytes(0, 100000));
    EXPECT_TRUE(readFile(fs.file("PART.002")) == patternBytes(100000, 100000));
  }
}

std::string joinedPieces(const std::string& prefix) {
  std::string all;
  for (const std::string& p : pieces(prefix)) all += p;
  return all;
}

// An input that ends before the length it had when it was opened: error 11
// with how far it came, whichever way the blocks went; the pieces written
// stay and are the input's start.
//
// One piece after the other, on one CPU. Side by side, the workers' system
// copies splice through the page cache, and there the kernel fills the
// rest of a page that one worker's read found short with zeros, which
// another worker may copy as data before the file's new length is seen:
// with a filesystem whose reads contradict the length it reports, what the
// workers are given is the kernel's, not ours (the ordering of the
// workers' failures is tested on the fake platform). Side by side the run
// must still end with error 11.
TEST(RealFaults, AnInputThatEndsBeforeItsLengthIsErrorEleven) {
  struct ShortCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> args;
    std::uint64_t endsAt;
  };
  const ShortCase cases[] = {
      {"cut short: system copy",
       {"--size=300000", "--data-size=200000"},
       {"/S100", "/X"},
       200000},
      {"cut short inside a block, with /D: plain reads",
       {"--size=300000", "--data-size=170000"},
       {"/S10", "/D", "/X"},
       170000},
      {"a read that gives nothing once: plain reads",
       {"--size=300000", "--ends-early-at=150000"},
       {"/S10", "/D", "/X"},
       150000},
      {"a read that gives nothing once: system copy",
       {"--size=300000", "--ends-early-at=150000"},
       {"/S100", "/D", "/X"},
       150000},
  };
  const std::string endedAfter = "fenwix: fs/input: ended after ";
  for (const ShortCase& c : cases) {
    for (const bool oneCpu : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (oneCpu ? ", one CPU" : ", several CPUs"));
      FaultMount fs(c.options);
      SKIP_UNLESS_MOUNTED(fs);
      TempDir local;
      linkInto(fs, local);
      std::vector<std::string> args{"fs/input", "PART"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const PipedRun r = runPipedOnCpus(oneCpu, args, local.path());
      EXPECT_EQ(r.ended.exitCode, 1);
      if (!oneCpu) {
        EXPECT_EQ(r.err.substr(0, readFailed.size() + endedAfter.size()),
                  readFailed + endedAfter);
        continue;
      }
      EXPECT_EQ(r.err,
                readFailed + because("fs/input",
                                     "ended after " + std::to_string(c.endsAt) +
                                         " bytes, 300000 expected"));
      const std::string written = joinedPieces(local.file("PART"));
      EXPECT_LE(written.size(), c.endsAt);
      EXPECT_TRUE(written == patternBytes(0, written.size()));
    }
  }
}

// An input that grows before its end is met is read to that end, either
// way; a read that one read left short and the next filled is no end.
TEST(RealFaults, AGrowingInputIsReadToItsEnd) {
  struct GrowCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> args;
    std::uint64_t length;
  };
  const GrowCase cases[] = {
      {"grows: system copy",
       {"--size=200000", "--data-size=300000"},
       {"/S100", "/D", "/X"},
       300000},
      {"a short read: plain reads",
       {"--size=300000", "--short-once-at=150000"},
       {"/S10", "/D", "/X"},
       300000},
      {"a short read: system copy",
       {"--size=300000", "--short-once-at=150000"},
       {"/S100", "/D", "/X"},
       300000},
      {"grows: plain reads",
       {"--size=200000", "--data-size=300000"},
       {"/S10", "/D", "/X"},
       300000},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.what);
    FaultMount fs(c.options);
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    std::vector<std::string> args{"fs/input", "PART"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PipedRun r = runPiped(args, local.path());
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(joinedPieces(local.file("PART")) == patternBytes(0, c.length));
  }
}

// With /R the set is folded from the input while the pieces are copied,
// for the pieces planned from its length. An input that grows makes more
// of them: that set is dropped, and the set is made from the pieces as
// they came out, the same as one piece after the other gives.
TEST(RealFaults, AGrowingInputGetsTheRecoverySetOfItsPieces) {
  const char* const setFiles[] = {"PART-RECOVERY.par2",
                                  "PART-RECOVERY.vol0+1.par2",
                                  "PART-RECOVERY.vol1+1.par2"};
  std::vector<std::string> sets[2];
  for (const bool oneCpu : {false, true}) {
    SCOPED_TRACE(oneCpu ? "one CPU" : "several CPUs");
    FaultMount fs({"--size=200000", "--data-size=300000"});
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    const std::vector<std::string> args{"fs/input", "PART", "/S100", "/X",
                                        "/R2"};
    const PipedRun r = runPipedOnCpus(oneCpu, args, local.path());
    ASSERT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_TRUE(joinedPieces(local.file("PART")) == patternBytes(0, 300000));
    for (const char* name : setFiles) {
      ASSERT_TRUE(local.exists(name)) << name;
      sets[oneCpu ? 1 : 0].push_back(readFile(local.file(name)));
    }
  }
  for (std::size_t i = 0; i < sets[0].size(); ++i) {
    EXPECT_TRUE(sets[0][i] == sets[1][i]) << setFiles[i] << " differs";
  }
}

// The workers and the folding of the set read the input each at its own
// moment: an input written to in between gives them different bytes, and
// the set must still be the set of the pieces that were written, as par2
// finds it.
TEST(RealFaults, AnInputWrittenWhileReadGetsTheRecoverySetOfItsPieces) {
  if (std::system("command -v par2 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "par2 (par2cmdline) is not installed";
  }
  FaultMount fs({"--size=300000", "--changes-at=250000"});
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  const PipedRun r =
      runPiped({"fs/input", "PART", "/S100", "/X", "/R2"}, local.path());
  ASSERT_EQ(r.ended.exitCode, 0) << r.err;
  const std::string verify = "cd '" + local.path() +
                             "' && par2 verify -q PART-RECOVERY.par2 "
                             ">/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0)
      << "the set does not describe the pieces written";
}

}  // namespace
}  // namespace fenwix::testing
