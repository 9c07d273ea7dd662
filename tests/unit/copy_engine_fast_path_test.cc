// The layer of the copy engine that moves untouched blocks (through the
// system copy, or in bulk through a larger buffer) must be invisible: over
// many random inputs and option sets, the whole program gives the same
// pieces, the same console text, the same events and the same status with
// it as with one block after the other, and all agree with a plain
// block-by-block model of the copy written here from the description of
// the algorithm.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "support/copy_engine_support.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

constexpr std::int64_t window = boundarySearch;
// Far below the 999 names of a series, whatever the boundaries do.
constexpr std::int64_t piecesAtMost = 300;

using Options = SplitOptions;

// The copy as described, on strings: one block held at a time, the budget,
// the backward boundary search, the carry, the trim of the last block and
// the end-of-file cut. sizes gives maxSize for each output file in turn
// (fit to disk: no piece beyond its size, and no carry); when it runs out,
// options.maxSize holds.
std::vector<std::string> modelCopy(const std::string& input,
                                   const Options& options,
                                   std::deque<std::int64_t> sizes = {}) {
  const bool sizedToDisk = !sizes.empty();
  auto nextSize = [&] {
    if (sizes.empty()) {
      return options.maxSize;
    }
    const std::int64_t size = sizes.front();
    sizes.pop_front();
    return size;
  };
  std::vector<std::string> pieces(1);
  std::size_t next = 0;
  std::string held;
  bool last = false;
  auto readBlock = [&] {
    held = input.substr(std::min(next, input.size()), blockSize);
    next += held.size();
    last = held.size() < blockSize;
  };
  // Appends to the current piece; false once an end-of-file byte was put.
  auto put = [&](const std::string& bytes) {
    std::size_t cut = bytes.size();
    bool met = false;
    if (options.stopAtEof) {
      const std::size_t at = bytes.find('\x1a');
      if (at != std::string::npos) {
        cut = at + 1;
        met = true;
      }
    }
    pieces.back() += bytes.substr(0, cut);
    return !met;
  };
  const bool boundaries = options.lineEnd || options.pageEnd;
  const char first = options.pageEnd ? '\f' : '\n';
  const char second = options.pageEnd ? '\n' : '\r';

  std::int64_t budget = nextSize();
  readBlock();
  for (;;) {
    const auto count = static_cast<std::int64_t>(held.size());
    if (count > budget) {
      const std::int64_t room = budget < 0 ? 0 : budget;
      std::int64_t piece = room;
      if (boundaries) {
        const std::int64_t highest = sizedToDisk ? room - 1 : room;
        const std::int64_t looks = std::min(highest, window);
        bool found = false;
        for (const char c : {first, second}) {
          for (std::int64_t j = highest; j > highest - looks && !found; --j) {
            if (held[static_cast<std::size_t>(j)] == c) {
              piece = j + 1;
              found = true;
            }
          }
          if (found) {
            break;
          }
        }
      }
      if (!put(held.substr(0, static_cast<std::size_t>(piece)))) {
        break;
      }
      held.erase(0, static_cast<std::size_t>(piece));
      if (held.empty()) {
        readBlock();
        if (held.empty()) {
          break;
        }
      }
      pieces.emplace_back();
      budget = nextSize() + (sizedToDisk ? 0 : room - piece);
      continue;
    }
    std::size_t keep = held.size();
    if (options.trim && last && keep >= 2 && held[keep - 1] == held[keep - 2]) {
      const char repeated = held[keep - 1];
      while (keep > 0 && held[keep - 1] == repeated) {
        --keep;
      }
    }
    const std::size_t before = pieces.back().size();
    if (!put(held.substr(0, keep))) {
      break;
    }
    budget -= static_cast<std::int64_t>(pieces.back().size() - before);
    readBlock();
    if (held.empty()) {
      break;
    }
    if (budget == 0) {
      pieces.emplace_back();
      budget = nextSize();
    }
  }
  return pieces;
}

// A system copy that moves less at a time than the Linux one: the engine
// must ask how much it may move, and split the same all the same.
class SmallSystemCopy : public ChangingDisks {
 public:
  SmallSystemCopy() { copyRangeLimit = 2 * blockSize + blockSize / 2; }
};

struct Outcome {
  int status = 0;
  std::map<std::string, std::string> files;
  std::vector<std::string> events;
  std::int64_t copiedBySystem = 0;
  std::int64_t spliced = 0;
};

// How the engine may move untouched blocks: through the system copy, in
// bulk through a larger buffer, or only one block after the other; or the
// input is a stream, which has no length, takes no system copy (the fake
// offers it all the same) and moves its blocks inside the system, or in
// bulk where that is refused from the start or part way through.
enum class Way {
  systemCopy,
  bulk,
  blockByBlock,
  stream,
  streamRefused,
  streamRefusedPartWay
};

bool isStream(Way way) {
  return way == Way::stream || way == Way::streamRefused ||
         way == Way::streamRefusedPartWay;
}

// One run of the whole program; setup prepares the fake beyond the input.
template <typename Setup, typename Fake = ChangingDisks>
Outcome runOnce(const std::string& input, const std::vector<std::string>& args,
                Way way, Setup setup) {
  Fake os;
  os.files["IN"] = input;
  os.copyRangeEnabled = way == Way::systemCopy || isStream(way);
  os.bigBuffers = way != Way::blockByBlock;
  if (isStream(way)) {
    os.streams.insert("IN");
  }
  os.spliceEnabled = way == Way::stream || way == Way::streamRefusedPartWay;
  if (way == Way::streamRefusedPartWay) {
    // Inside a block, so that the bulk moves take over off the blocks'
    // grid.
    os.spliceRefusedAfter = 2 * blockSize + 1000;
  }
  setup(os);
  Outcome outcome;
  outcome.status = os.runProgram(args);
  outcome.files = os.files;
  outcome.events = os.events;
  outcome.copiedBySystem = os.bytesCopiedBySystem;
  outcome.spliced = os.bytesSpliced;
  EXPECT_EQ(os.copiesAboveLimit, 0) << "a copy larger than the platform moves";
  return outcome;
}

Outcome runOnce(const std::string& input, const std::vector<std::string>& args,
                Way way) {
  return runOnce(input, args, way, [](ChangingDisks&) {});
}

// Where the help of the model is wanted: which piece and byte differ first.
std::string firstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (got[i] != want[i]) {
      std::size_t at = 0;
      while (at < got[i].size() && at < want[i].size() &&
             got[i][at] == want[i][at]) {
        ++at;
      }
      return "piece " + std::to_string(i + 1) + " (" +
             std::to_string(got[i].size()) + " bytes, model " +
             std::to_string(want[i].size()) + ") first differs at byte " +
             std::to_string(at);
    }
  }
  return got.size() == want.size()
             ? "none"
             : std::to_string(got.size()) + " pieces, model " +
                   std::to_string(want.size());
}

// Inputs that exercise the engine: lengths around block multiples and the
// search window, bytes from a small alphabet with line, page and
// end-of-file bytes of chosen frequencies, sometimes a repeated tail.
class Inputs {
 public:
  explicit Inputs(std::uint32_t seed) : random_(seed) {}

  std::int64_t length() {
    static const std::int64_t around[] = {
        0,     1,     2,         4999,           5000,
        5001,  31743, 31744,     31745,          63487,
        63488, 63489, 3 * 31744, 5 * 31744 + 17, 7 * 31744 - 1};
    if (pick(3) == 0) {
      return pick(12 * 31744);
    }
    const std::int64_t base = around[pick(std::size(around))];
    return std::max<std::int64_t>(0, base + pick(5) - 2);
  }

  std::string bytes(std::int64_t count) {
    const int lineEvery = 1 + static_cast<int>(pick(3000));
    const int pageEvery = pick(3) == 0 ? 1 + static_cast<int>(pick(40000)) : 0;
    const int eofEvery = pick(4) == 0 ? 1 + static_cast<int>(pick(200000)) : 0;
    std::string text(static_cast<std::size_t>(count), 'x');
    for (char& c : text) {
      c = static_cast<char>('a' + pick(26));
      if (pick(static_cast<std::uint64_t>(lineEvery)) == 0)
        c = pick(5) == 0 ? '\r' : '\n';
      if (pageEvery != 0 && pick(static_cast<std::uint64_t>(pageEvery)) == 0)
        c = '\f';
      if (eofEvery != 0 && pick(static_cast<std::uint64_t>(eofEvery)) == 0)
        c = '\x1a';
    }
    if (count > 0 && pick(3) == 0) {
      const std::size_t run = 1 + pick(static_cast<std::uint64_t>(
                                      std::min<std::int64_t>(count, 40000)));
      const char repeated = pick(2) == 0 ? ' ' : '\x1a';
      text.replace(text.size() - run, run, run, repeated);
    }
    return text;
  }

  Options options() {
    static const std::int64_t sizes[] = {
        1,     2,     3,     100,   4999,  5000,   5001,   31743, 31744,
        31745, 40000, 63488, 70000, 95232, 100001, 200000, 300000};
    Options o;
    o.maxSize = pick(4) == 0 ? 1 + pick(200000) : sizes[pick(std::size(sizes))];
    o.lineEnd = pick(2) == 0;
    o.pageEnd = pick(3) == 0;
    o.stopAtEof = pick(4) == 0;
    o.trim = pick(3) == 0;
    return o;
  }

  std::uint64_t pick(std::uint64_t below) {
    return std::uniform_int_distribution<std::uint64_t>(0, below - 1)(random_);
  }

 private:
  std::mt19937_64 random_;
};

std::string describe(const std::vector<std::string>& args, std::size_t length) {
  std::string text = std::to_string(length) + " input bytes:";
  for (const std::string& a : args) {
    text += " " + a;
  }
  return text;
}

void expectSame(const Outcome& fast, const Outcome& plain,
                const std::string& what) {
  EXPECT_EQ(fast.status, plain.status) << what;
  EXPECT_TRUE(fast.files == plain.files) << what << ": files differ";
  EXPECT_EQ(fast.events, plain.events) << what;
}

constexpr Way streamWays[] = {Way::stream, Way::streamRefused,
                              Way::streamRefusedPartWay};

const char* streamWayName(Way way) {
  return way == Way::stream          ? " (a stream)"
         : way == Way::streamRefused ? " (a stream, no splice)"
                                     : " (a stream, splice refused part way)";
}

TEST(CopyEngineFastPath, ManyRandomSplitsMatchThePlainCopyAndTheModel) {
  Inputs inputs(20261222);
  std::int64_t copied = 0;
  std::int64_t spliced = 0;
  for (int i = 0; i < 300; ++i) {
    const Options options = inputs.options();
    const std::string input =
        inputs.bytes(std::min(inputs.length(), piecesAtMost * options.maxSize));
    const std::vector<std::string> args = arguments("OUT", options);
    const std::string what = describe(args, input.size());

    const Outcome fast = runOnce(input, args, Way::systemCopy);
    const Outcome plain = runOnce(input, args, Way::blockByBlock);
    ASSERT_EQ(plain.copiedBySystem, 0) << what;
    expectSame(fast, plain, what);
    expectSame(runOnce(input, args, Way::bulk), plain, what + " (in bulk)");
    ASSERT_EQ(fast.status, 0) << what;
    for (const Way way : streamWays) {
      const Outcome streamed = runOnce(input, args, way);
      EXPECT_EQ(streamed.status, 0) << what << streamWayName(way);
      EXPECT_TRUE(streamed.files == plain.files) << what << streamWayName(way);
      EXPECT_EQ(streamed.copiedBySystem, 0) << what << streamWayName(way);
      if (way == Way::streamRefused) {
        EXPECT_EQ(streamed.spliced, 0) << what << streamWayName(way);
      }
      spliced += way == Way::stream ? streamed.spliced : 0;
    }

    const std::vector<std::string> pieces = piecesOf(fast.files, "OUT");
    const std::vector<std::string> model = modelCopy(input, options);
    ASSERT_TRUE(pieces == model)
        << what << ": " << firstDifference(pieces, model);
    // One progress line per piece, in order.
    std::string progress;
    for (std::size_t n = 1; n <= model.size(); ++n) {
      char line[32];
      std::snprintf(line, sizeof line, "Writing OUT.%03zu\n", n);
      progress += line;
    }
    std::string out;
    for (const std::string& e : fast.events) {
      if (e.rfind("out:", 0) == 0)
        out += e.substr(4);
    }
    EXPECT_NE(out.find(progress), std::string::npos) << what;
    copied += fast.copiedBySystem;
  }
  // The comparison means something only if the system copy did work, and
  // the streams were spliced (only where nothing looks at their bytes).
  EXPECT_GT(copied, 100 * static_cast<std::int64_t>(blockSize));
  EXPECT_GT(spliced, 20 * static_cast<std::int64_t>(blockSize));
}

TEST(CopyEngineFastPath, EachDiskSizedAnewGivesTheSamePieces) {
  Inputs inputs(77);
  for (int i = 0; i < 60; ++i) {
    const std::string input = inputs.bytes(2 * 31744 + inputs.pick(6 * 31744));
    Options options = inputs.options();
    options.maxSize = 0;
    std::deque<std::int64_t> disks;
    for (int d = 0; d < 400; ++d) {
      static const std::int64_t sizes[] = {5000, 31744, 31745, 63488, 90000};
      disks.push_back(inputs.pick(3) == 0
                          ? 1 + static_cast<std::int64_t>(inputs.pick(100000))
                          : sizes[inputs.pick(5)]);
    }
    std::vector<std::string> args = arguments("A:OUT", options);
    args.push_back("/F");
    const std::string what = describe(args, input.size());
    auto setup = [&](ChangingDisks& os) {
      os.freeBytes.assign(disks.begin(), disks.end());
      os.keys = std::string(400, ' ');
    };
    const Outcome fast = runOnce(input, args, Way::systemCopy, setup);
    const Outcome plain = runOnce(input, args, Way::blockByBlock, setup);
    expectSame(fast, plain, what);
    expectSame(runOnce(input, args, Way::bulk, setup), plain,
               what + " (in bulk)");
    ASSERT_EQ(fast.status, 0) << what;
    for (const Way way : streamWays) {
      const Outcome streamed = runOnce(input, args, way, setup);
      EXPECT_EQ(streamed.status, 0) << what << streamWayName(way);
      EXPECT_TRUE(streamed.files == plain.files) << what << streamWayName(way);
    }
    const std::vector<std::string> pieces = piecesOf(fast.files, "A:OUT");
    const std::vector<std::string> model = modelCopy(input, options, disks);
    ASSERT_TRUE(pieces == model)
        << what << ": " << firstDifference(pieces, model);
  }
}

// A full disk and a failing input end the run at the same byte, with the
// same message and status, whether the system copy moved the blocks or not.
TEST(CopyEngineFastPath, FullDiskAndReadErrorsStopAtTheSameByte) {
  Inputs inputs(4242);
  int fullDisks = 0;
  int readErrors = 0;
  for (int i = 0; i < 200; ++i) {
    const Options options = inputs.options();
    const std::string input = inputs.bytes(std::min<std::int64_t>(
        31744 + inputs.pick(7 * 31744), piecesAtMost * options.maxSize));
    const std::vector<std::string> args = arguments("OUT", options);
    const bool full = i % 2 == 0;
    const auto at = static_cast<std::int64_t>(inputs.pick(input.size()));
    const std::string what =
        describe(args, input.size()) +
        (full ? ", disk full after " : ", read fails at ") + std::to_string(at);
    auto setup = [&](ChangingDisks& os) {
      if (full) {
        os.spaceLeft = at;
      } else {
        os.readFailsAt["IN"] = at;
      }
    };
    const Outcome fast = runOnce(input, args, Way::systemCopy, setup);
    const Outcome plain = runOnce(input, args, Way::blockByBlock, setup);
    expectSame(fast, plain, what);
    expectSame(runOnce(input, args, Way::bulk, setup), plain,
               what + " (in bulk)");
    // A stream meets a full disk at the same byte. A failed read of a
    // stream ends the run at once, as what it gave before cannot be read
    // again, so its pieces may be shorter; and with /E its larger reads may
    // meet a failure beyond the end-of-file character.
    for (const Way way : streamWays) {
      const Outcome streamed = runOnce(input, args, way, setup);
      if (full) {
        EXPECT_EQ(streamed.status, plain.status) << what << streamWayName(way);
        EXPECT_TRUE(streamed.files == plain.files)
            << what << streamWayName(way);
        EXPECT_EQ(streamed.events, plain.events) << what << streamWayName(way);
      } else if (!options.stopAtEof) {
        EXPECT_EQ(streamed.status, plain.status) << what << streamWayName(way);
      }
    }
    if (fast.status == 1) {
      (full ? fullDisks : readErrors) += 1;
      const std::string message =
          full ? "Error writing output file" : "Error reading input file";
      std::string err;
      for (const std::string& e : fast.events) {
        if (e.rfind("err:", 0) == 0)
          err += e.substr(4);
      }
      EXPECT_NE(err.find(message), std::string::npos) << what << ": " << err;
    }
  }
  // Most runs must really have met the failure.
  EXPECT_GT(fullDisks, 50);
  EXPECT_GT(readErrors, 50);
}

TEST(CopyEngineFastPath, ASmallerSystemCopyChangesNothing) {
  Inputs inputs(31744);
  std::int64_t copied = 0;
  for (int i = 0; i < 60; ++i) {
    Options options = inputs.options();
    options.stopAtEof = false;
    options.maxSize = 200000 + static_cast<std::int64_t>(inputs.pick(300000));
    const std::string input = inputs.bytes(4 * 31744 + inputs.pick(20 * 31744));
    const std::vector<std::string> args = arguments("OUT", options);
    const std::string what = describe(args, input.size());
    auto none = [](ChangingDisks&) {};
    const Outcome fast = runOnce<decltype(none), SmallSystemCopy>(
        input, args, Way::systemCopy, none);
    const Outcome plain = runOnce(input, args, Way::blockByBlock, none);
    expectSame(fast, plain, what);
    ASSERT_EQ(fast.status, 0) << what;
    copied += fast.copiedBySystem;
  }
  EXPECT_GT(copied, 100 * static_cast<std::int64_t>(blockSize));
}

// The model itself, on the worked examples of the copy.
TEST(CopyEngineFastPath, ModelFollowsTheWorkedExamples) {
  Options lines;
  lines.maxSize = 10;
  lines.lineEnd = true;
  EXPECT_EQ(modelCopy("aaa\nbbbb\ncc\ndddddd\nee\n", lines),
            (std::vector<std::string>{"aaa\nbbbb\n", "cc\ndddddd\n", "ee\n"}));
  EXPECT_EQ(modelCopy("0123456789\nabcdefghij\nxyz", lines),
            (std::vector<std::string>{"0123456789\n", "abcdefghi", "j\nxyz"}));
  Options pages;
  pages.maxSize = 8;
  pages.pageEnd = true;
  EXPECT_EQ(modelCopy("a\fbcdef\ngh\nij", pages),
            (std::vector<std::string>{"a\f", "bcdef\ngh\nij"}));
  Options one;
  one.maxSize = 1;
  one.lineEnd = true;
  EXPECT_EQ(modelCopy("a\nb\nc", one),
            (std::vector<std::string>{"a\n", "", "b\n", "", "c"}));
  Options both;
  both.maxSize = 100;
  both.stopAtEof = true;
  both.trim = true;
  EXPECT_EQ(modelCopy("abc  \x1a\x1a\x1a", both),
            (std::vector<std::string>{"abc  "}));
  EXPECT_EQ(modelCopy("abc\x1a\x1a  ", both),
            (std::vector<std::string>{"abc\x1a"}));
}

}  // namespace
}  // namespace fenwix::testing
