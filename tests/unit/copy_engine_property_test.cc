// Invariants of the copy engine that hold whatever the input: random
// inputs, random sizes and boundary options, through whole batch runs on
// the in-memory platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/copy_engine_support.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

// Bytes from a small alphabet whose boundary bytes are common, rare or
// absent, so that pieces end on them, far from them, or are cut blind.
std::string randomInput(std::mt19937_64& random) {
  const std::size_t length = std::uniform_int_distribution<std::size_t>(
      0, random() % 4 == 0 ? 3000 : 150000)(random);
  const int lineEvery = std::uniform_int_distribution<int>(1, 20000)(random);
  const int pageEvery = std::uniform_int_distribution<int>(1, 60000)(random);
  const bool carriageReturns = random() % 3 == 0;
  std::string bytes(length, 'a');
  for (char& c : bytes) {
    const int pick = static_cast<int>(random() % 1000000);
    if (pick % lineEvery == 0) {
      c = carriageReturns && random() % 2 == 0 ? '\r' : '\n';
    } else if (pick % pageEvery == 0) {
      c = '\f';
    } else if (pick % 997 == 0) {
      c = '\x1a';
    } else {
      c = static_cast<char>('a' + pick % 26);
    }
  }
  return bytes;
}

TEST(CopyEngineProperties, HoldForRandomInputsSizesAndBoundaries) {
  std::mt19937_64 random(20261222);
  for (int round = 0; round < 400; ++round) {
    const std::string input = randomInput(random);
    // Enough room for the pieces in the 999 names of one series.
    const std::int64_t smallest = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(input.size()) / 900);
    const std::int64_t maxSize = std::uniform_int_distribution<std::int64_t>(
        smallest, smallest + (random() % 2 == 0 ? 8000 : 70000))(random);
    const int mode = static_cast<int>(random() % 4);  // none, /L, /P, /E
    const bool lineEnd = mode == 1, pageEnd = mode == 2, stopAtEof = mode == 3;

    FakePlatform os;
    os.files["IN"] = input;
    os.copyRangeEnabled = random() % 2 == 0;
    // Not batch: the '.' of a size in K counts as an unknown option, which
    // a batch run would stop at, and an interactive one passes over.
    std::vector<std::string> args{"IN", "OUT", sizeOption(maxSize)};
    if (lineEnd)
      args.push_back("/L");
    if (pageEnd)
      args.push_back("/P");
    if (stopAtEof)
      args.push_back("/E");
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 std::to_string(input.size()) + " bytes, " + args[2] +
                 (args.size() > 3 ? " " + args[3] : std::string()));

    ASSERT_EQ(os.runProgram(args), 0) << os.err;
    const std::vector<std::string> pieces = piecesOf(os.files, "OUT");
    ASSERT_FALSE(pieces.empty());

    std::string joined;
    for (const std::string& p : pieces) joined += p;
    std::string expected = input;
    if (stopAtEof && input.find('\x1a') != std::string::npos) {
      expected = input.substr(0, input.find('\x1a') + 1);
    }
    ASSERT_TRUE(joined == expected) << "the pieces joined are not the input";
    if (!expected.empty()) {
      EXPECT_FALSE(pieces.back().empty()) << "an empty last piece";
    }

    // Each piece's budget is the size plus the room the one before left.
    std::int64_t budget = maxSize;
    std::int64_t total = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const auto length = static_cast<std::int64_t>(pieces[k].size());
      const bool last = k + 1 == pieces.size();
      total += length;
      EXPECT_LE(length, budget + 1) << "piece " << k + 1;
      EXPECT_LE(length, maxSize + 4999) << "piece " << k + 1;
      EXPECT_LE(total, static_cast<std::int64_t>(k + 1) * maxSize + 1)
          << "the first " << k + 1 << " pieces";
      if (!last) {
        EXPECT_GE(total, static_cast<std::int64_t>(k + 1) * maxSize - 4998)
            << "the first " << k + 1 << " pieces fell behind";
        const char end = pieces[k].empty() ? 0 : pieces[k].back();
        if (lineEnd) {
          EXPECT_TRUE(end == '\n' || end == '\r' || length == budget)
              << "piece " << k + 1 << " ends in the middle of a line";
        } else if (pageEnd) {
          EXPECT_TRUE(end == '\f' || end == '\n' || length == budget)
              << "piece " << k + 1 << " ends in the middle of a page";
        } else {
          EXPECT_EQ(length, maxSize) << "piece " << k + 1;
        }
      }
      budget = maxSize + (budget - length);
    }
  }
}

}  // namespace
}  // namespace fenwix::testing
