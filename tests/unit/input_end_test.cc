// Where the input ends: at the first read that gives nothing, and nowhere
// else. Nothing is read after it, the trim of repeated end bytes cuts only
// the block it came in, and a regular input that ends before the length it
// had when it was opened is a failed read, whichever way the blocks moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/copy_engine_support.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

constexpr std::int64_t block = blockSize;

// The three ways whole blocks go: the system copy, the bulk buffer, and one
// block after the other.
enum class Way { systemCopy, bulk, blockByBlock };

const char* nameOf(Way way) {
  switch (way) {
    case Way::systemCopy:
      return "system copy";
    case Way::bulk:
      return "bulk buffer";
    case Way::blockByBlock:
      return "block by block";
  }
  return "";
}

constexpr Way allWays[] = {Way::systemCopy, Way::bulk, Way::blockByBlock};

// The fake that counts the reads of the input made after one gave nothing.
// A system copy that meets the end moves nothing and leaves the input where
// it was, for the engine to read those bytes itself: only what the engine
// reads counts.
class EndWatchingPlatform : public ChangingDisks {
 public:
  int readsAfterTheEnd = 0;

  std::int64_t readFile(FileHandle file, void* into,
                        std::size_t count) override {
    if (inCopy_) {
      return FakePlatform::readFile(file, into, count);
    }
    if (ended_) {
      ++readsAfterTheEnd;
    }
    const std::int64_t got = FakePlatform::readFile(file, into, count);
    if (got >= 0 && static_cast<std::size_t>(got) < count) {
      ended_ = true;
    }
    return got;
  }
  std::int64_t copyRange(FileHandle from, FileHandle to,
                         std::size_t count) override {
    if (ended_) {
      ++readsAfterTheEnd;
    }
    inCopy_ = true;
    const std::int64_t moved = FakePlatform::copyRange(from, to, count);
    inCopy_ = false;
    return moved;
  }

 private:
  bool ended_ = false;
  bool inCopy_ = false;
};

void setWay(EndWatchingPlatform& os, Way way) {
  os.copyRangeEnabled = way == Way::systemCopy;
  os.bigBuffers = way != Way::blockByBlock;
}

std::string patterned(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  }
  return bytes;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& p : pieces) all += p;
  return all;
}

TEST(InputEnd, AnInputCutShortWhileReadIsErrorElevenWithHowFarItCame) {
  struct CutCase {
    const char* what;
    std::size_t length;
    std::int64_t cutWhenAt;  // the read starting here finds the input cut
    std::size_t cutTo;
  };
  const CutCase cases[] = {
      {"cut inside a block", 200000, 2 * block, 70000},
      {"cut to a whole number of blocks", 200000, 2 * block, 3 * block},
      {"cut to nothing before the first read", 100000, 0, 0},
      {"cut to the block being read", 100000, block, block},
  };
  for (const CutCase& c : cases) {
    for (const Way way : allWays) {
      SCOPED_TRACE(std::string(c.what) + ", " + nameOf(way));
      EndWatchingPlatform os;
      setWay(os, way);
      const std::string input = patterned(c.length);
      os.files["IN"] = input;
      os.beforeRead = [&](const std::string& name, std::int64_t at) {
        if (name == "IN" && at >= c.cutWhenAt &&
            os.files["IN"].size() > c.cutTo) {
          os.files["IN"].resize(c.cutTo);
        }
      };
      EXPECT_EQ(os.runProgram({"IN", "OUT", "/S50", "/D", "/X"}), 1);
      EXPECT_EQ(
          os.err,
          readFailed + because("IN", "ended after " + std::to_string(c.cutTo) +
                                         " bytes, " + std::to_string(c.length) +
                                         " expected"));
      // What was written stays, and is the input's start.
      const std::string written = joined(piecesOf(os.files, "OUT"));
      EXPECT_LE(written.size(), c.cutTo);
      EXPECT_TRUE(written == input.substr(0, written.size()));
      EXPECT_EQ(os.readsAfterTheEnd, 0);
    }
  }
}

// A filesystem whose read gives nothing once before the true end: that is
// the end, and the input came up short of its length.
TEST(InputEnd, AReadThatGivesNothingOnceIsTheEndAndNoMoreIsRead) {
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim ? "/D" : "without /D");
    EndWatchingPlatform os;
    setWay(os, Way::blockByBlock);
    // The block the early end comes in ends in a run of one byte, which
    // the trim would take for the end of the input.
    std::string input = patterned(150000);
    input.replace(40000, 1000, std::string(1000, 'z'));
    os.files["IN"] = input;
    os.endsOnceAt["IN"] = 41000;
    std::vector<std::string> args{"IN", "OUT", "/S100", "/X"};
    if (trim) {
      args.push_back("/D");
    }
    EXPECT_EQ(os.runProgram(args), 1);
    EXPECT_EQ(
        os.err,
        readFailed + because("IN", "ended after 41000 bytes, 150000 expected"));
    EXPECT_EQ(os.readsAfterTheEnd, 0);
    const std::string written = joined(piecesOf(os.files, "OUT"));
    EXPECT_TRUE(written == input.substr(0, written.size()));
  }
}

// Growing while it is read: read to the end met, whichever way the blocks
// go; growing after that end: not read at all, and the trim applies only
// to the block where the end came.
TEST(InputEnd, AGrowingInputIsReadToTheEndThatIsMet) {
  for (const Way way : allWays) {
    SCOPED_TRACE(nameOf(way));
    EndWatchingPlatform os;
    setWay(os, way);
    const std::string first = patterned(100000) + std::string(300, 'q');
    // 200500 bytes in all: the last block, of 10036, holds the whole run.
    const std::string more = patterned(100000) + std::string(200, 'r');
    os.files["IN"] = first;
    bool grown = false;
    os.beforeRead = [&](const std::string& name, std::int64_t at) {
      if (name == "IN" && at >= 2 * block && !grown) {
        os.files["IN"] += more;
        grown = true;
      }
    };
    EXPECT_EQ(os.runProgram({"IN", "OUT", "/S60", "/D", "/X"}), 0) << os.err;
    EXPECT_EQ(os.err, "");
    const std::string all = first + more;
    // Only the run at the true end is dropped; the one where the input
    // was measured to end stays.
    const std::string written = joined(piecesOf(os.files, "OUT"));
    EXPECT_EQ(written.size(), all.size() - 200);
    EXPECT_TRUE(written == all.substr(0, all.size() - 200));
    EXPECT_EQ(os.readsAfterTheEnd, 0);
  }
}

TEST(InputEnd, WhatGrowsAfterTheEndWasMetIsNotRead) {
  EndWatchingPlatform os;
  setWay(os, Way::blockByBlock);
  // Two blocks and a short third ending in a run of 'z'.
  const std::string input = patterned(2 * block + 5000) + std::string(40, 'z');
  os.files["IN"] = input;
  // Grows just after the read that met its end: a read after that end
  // would find these bytes.
  os.beforeRead = [&](const std::string& name, std::int64_t at) {
    if (name == "IN" && at == static_cast<std::int64_t>(input.size())) {
      os.files["IN"] = input + "more bytes that came later";
    }
  };
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/S30", "/D", "/X"}), 0) << os.err;
  EXPECT_TRUE(joined(piecesOf(os.files, "OUT")) ==
              input.substr(0, input.size() - 40));
  EXPECT_EQ(os.readsAfterTheEnd, 0);
}

// An input of whole blocks: the last full block is not the last block, so
// nothing is trimmed, as before.
TEST(InputEnd, AFullBlockFollowedByTheEndIsNotTrimmed) {
  for (const Way way : allWays) {
    SCOPED_TRACE(nameOf(way));
    EndWatchingPlatform os;
    setWay(os, way);
    const std::string input =
        patterned(3 * block - 100) + std::string(100, 'z');
    os.files["IN"] = input;
    EXPECT_EQ(os.runProgram({"IN", "OUT", "/S1000", "/D", "/X"}), 0) << os.err;
    EXPECT_TRUE(joined(piecesOf(os.files, "OUT")) == input);
    EXPECT_EQ(os.readsAfterTheEnd, 0);
  }
}

}  // namespace
}  // namespace fenwix::testing
