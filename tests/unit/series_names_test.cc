// The names of a series through the whole program on the fake platform:
// each way a series is given (typed, by Enter, a folder, a drive, after a
// declined overwrite), the input that is never a piece, a series that ends
// at 999, and the plans a series cannot hold.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "split/piece_write.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

std::string bytesOf(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>('a' + i % 23);
  }
  return bytes;
}

struct Given {
  std::string input = "IN";
  bool stream = false;
  std::size_t length = 2500;
  std::set<std::string> directories = {};
  std::set<std::string> existing = {};
};

struct Result {
  int status = -1;
  std::vector<std::string> pieces;  // every file but the input and the old
  std::string joined;
  FakePlatform os;
};

void runWith(Result& r, const Given& s, const std::vector<std::string>& args,
             const std::string& keys, int workers = 1) {
  FakePlatform& os = r.os;
  os.files[s.input] = bytesOf(s.length);
  if (s.stream) {
    os.streams.insert(s.input);
  }
  os.directories = s.directories;
  for (const std::string& name : s.existing) {
    os.files[name] = "old";
  }
  os.keys = keys;
  os.sideBySideWorkerCount = workers;
  r.status = os.runProgram(args);
  for (const auto& [name, bytes] : os.files) {
    if (name != s.input && s.existing.count(name) == 0) {
      r.pieces.push_back(name);
      r.joined += bytes;
    }
  }
}

TEST(SeriesNames, EachWayASeriesIsGiven) {
  struct Case {
    const char* what;
    Given setup;
    std::vector<std::string> args;
    std::string keys;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"an extension stays",
       {},
       {"IN", "OUT.TXT", "/S1", "/X"},
       "",
       {"OUT.TXT.001", "OUT.TXT.002", "OUT.TXT.003"}},
      {"a number to the end",
       {},
       {"IN", "P.997", "/S1", "/X"},
       "",
       {"P.997", "P.998", "P.999"}},
      {"a folder",
       {},
       {"IN", "parts/", "/S1", "/X"},
       "",
       {"parts/IN.001", "parts/IN.002", "parts/IN.003"}},
      {"a directory",
       {.directories = {"parts"}},
       {"IN", "parts", "/S1", "/X"},
       "",
       {"parts/IN.001", "parts/IN.002", "parts/IN.003"}},
      {"a drive",
       {.input = "logs.d/app.log"},
       {"logs.d/app.log", "A:", "/S1", "/X"},
       "",
       {"A:app.log.001", "A:app.log.002", "A:app.log.003"}},
      {"a drive from a stream",
       {.input = "-", .stream = true},
       {"-", "a:", "/S1", "/X"},
       "",
       {"A:stdin.001", "A:stdin.002", "A:stdin.003"}},
      {"a folder from a stream",
       {.input = "/dev/stdin", .stream = true, .directories = {"/dev"}},
       {"/dev/stdin", "parts\\", "/S1", "/X"},
       "",
       {"parts\\stdin.001", "parts\\stdin.002", "parts\\stdin.003"}},
      {"- as the series",
       {},
       {"IN", "-", "/S1", "/X"},
       "",
       {"-.001", "-.002", "-.003"}},
      {"Enter, data.7",
       {.input = "data.7"},
       {"data.7", "/S1"},
       "\r",
       {"data.7.001", "data.7.002", "data.7.003"}},
      {"Enter, folders kept",
       {.input = "logs.d/app.log"},
       {"logs.d/app.log", "/S1"},
       "\r",
       {"logs.d/app.log.001", "logs.d/app.log.002", "logs.d/app.log.003"}},
      {"Enter, a stream",
       {.input = "-", .stream = true},
       {"-", "/S1"},
       "\r",
       {"stdin.001", "stdin.002", "stdin.003"}},
      {"Enter, /dev/stdin",
       {.input = "/dev/stdin", .stream = true, .directories = {"/dev"}},
       {"/dev/stdin", "/S1"},
       "\r",
       {"stdin.001", "stdin.002", "stdin.003"}},
      {"Enter, on a drive",
       {.input = "A:REPORT.TXT"},
       {"A:REPORT.TXT", "/S1"},
       "\rn",
       {"A:REPORT.TXT.001", "A:REPORT.TXT.002", "A:REPORT.TXT.003"}},
      {"a folder named before the input is found",
       {},
       {"MISSING", "parts/", "/S1"},
       "IN\r",
       {"parts/IN.001", "parts/IN.002", "parts/IN.003"}},
      {"declined, NEW",
       {.existing = {"P.002"}},
       {"IN", "P", "/S1"},
       "nNEW\r",
       {"NEW.002", "NEW.003", "P.001"}},
      {"declined, NEW.7",
       {.existing = {"P.002"}},
       {"IN", "P", "/S1"},
       "nNEW.7\r",
       {"NEW.008", "NEW.009", "P.001"}},
      {"declined, a folder",
       {.existing = {"P.002"}},
       {"IN", "P", "/S1"},
       "nparts/\r",
       {"P.001", "parts/IN.002", "parts/IN.003"}},
  };
  for (const Case& c : cases) {
    Result r;
    runWith(r, c.setup, c.args, c.keys);
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.os.err;
    EXPECT_EQ(r.pieces, c.pieces) << c.what;
    if (c.setup.existing.empty()) {
      EXPECT_TRUE(r.joined == bytesOf(c.setup.length)) << c.what;
    }
  }
}

// The input is never written over or into, whichever piece its name comes
// up as; the test comes before the existence test, so no question is
// asked and no batch run calls the input an old piece.
TEST(SeriesNames, TheInputIsNeverAPiece) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    std::string keys;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"first piece, batch", "P.001", {"P.001", "P", "/S1", "/X"}, "", {}},
      {"first piece, asked", "P.001", {"P.001", "P", "/S1"}, "yyy", {}},
      {"a later piece", "P.002", {"P.002", "P", "/S1", "/X"}, "", {"P.001"}},
      {"a drive's", "A:P.001", {"a:P.001", "A:P", "/S1", "/X"}, "", {}},
  };
  for (const Case& c : cases) {
    Result r;
    runWith(r, Given{.input = c.input}, c.args, c.keys);
    const std::string piece = c.pieces.empty() ? c.input : "P.002";
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.os.err, writeFailed + because(piece, isTheInput)) << c.what;
    EXPECT_TRUE(r.os.files[c.input] == bytesOf(2500)) << c.what;
    EXPECT_EQ(r.pieces, c.pieces) << c.what;
    EXPECT_EQ(r.os.out.find(overwriteQuestion), std::string::npos) << c.what;
    EXPECT_EQ(r.os.keysRead, 0) << c.what;
  }
}

// Side by side the input among the planned names sends the run one by
// one, which writes the pieces before it and stops at the input.
TEST(SeriesNames, SideBySideNeverPlansTheInputAsAPiece) {
  const std::size_t length = 6 * static_cast<std::size_t>(copyBufferSize);
  Result r;
  runWith(r, Given{.input = "P.003", .length = length},
          {"P.003", "P", "/S32", "/X"}, "", 6);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.os.sideBySideRuns, 0);
  EXPECT_EQ(r.os.err, writeFailed + because("P.003", isTheInput));
  EXPECT_EQ(r.pieces, (std::vector<std::string>{"P.001", "P.002"}));
  EXPECT_TRUE(r.os.files["P.003"] == bytesOf(length));
}

// A stream cannot be planned: it ends where the series does, with every
// piece written whole.
TEST(SeriesNames, AStreamEndsWhenTheSeriesIsFull) {
  Result r;
  runWith(r, Given{.input = "-", .stream = true, .length = 3500},
          {"-", "P.998", "/S1", "/X"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.os.err, writeFailed + because("P.999", seriesFull));
  EXPECT_EQ(r.pieces, (std::vector<std::string>{"P.998", "P.999"}));
  EXPECT_TRUE(r.joined == bytesOf(2000));
}

TEST(SeriesNames, APlanTheSeriesCannotHoldIsRefusedBeforeAByte) {
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    std::string line;
  };
  const Case cases[] = {
      {{"IN", "P", "/S1", "/X"},
       1000001,
       planRefused("1001 pieces of 1 K", 999)},
      {{"IN", "P", "/N1500", "/X"},
       40000,
       planRefused("1500 files asked for: 1482 pieces of 27 bytes", 999)},
      {{"IN", "P.990", "/S1", "/X"},
       10001,
       planRefused("11 pieces of 1 K", 10)},
      {{"IN", "P.1999", "/S1", "/X"}, 2000, planRefused("2 pieces of 1 K", 1)},
  };
  for (const Case& c : cases) {
    Result r;
    runWith(r, Given{.length = c.length}, c.args, "");
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE(r.os.err.find(c.line), std::string::npos) << r.os.err;
    EXPECT_EQ(r.pieces, std::vector<std::string>{}) << c.line;
    EXPECT_EQ(r.os.out.find("Writing"), std::string::npos) << c.line;
  }
}

TEST(SeriesNames, APlanThatFillsTheSeriesGoesAhead) {
  struct Case {
    std::vector<std::string> args;
    std::size_t length;
    std::size_t pieces;
    std::string last;
  };
  const Case cases[] = {
      {{"IN", "P.990", "/S1", "/X"}, 10000, 10, "P.999"},
      {{"IN", "A.40000", "/S1", "/X"}, 1000000, 1000, "A.999"},
      // A count above half the length gives pieces of two bytes.
      {{"IN", "P", "/N1000", "/X"}, 1001, 501, "P.501"},
  };
  for (const Case& c : cases) {
    Result r;
    runWith(r, Given{.length = c.length}, c.args, "");
    EXPECT_EQ(r.status, 0) << c.last << "\n" << r.os.err;
    EXPECT_EQ(r.pieces.size(), c.pieces) << c.last;
    EXPECT_EQ(r.pieces.back(), c.last);
    EXPECT_TRUE(r.joined == bytesOf(c.length)) << c.last;
  }
}

// Asked, the limits are asked for again, and the piece created first
// takes the new plan.
TEST(SeriesNames, AskedAPlanTheSeriesCannotHoldAsksForTheLimitsAgain) {
  Result r;
  runWith(r, Given{.length = 1000001}, {"IN", "P", "/S1"}, "s2\r");
  EXPECT_EQ(r.status, 0) << r.os.err;
  EXPECT_EQ(r.os.err, planRefused("1001 pieces of 1 K", 999));
  EXPECT_NE(r.os.out.find(limitQuestion), std::string::npos);
  EXPECT_EQ(r.pieces.size(), 501u);
  EXPECT_TRUE(r.joined == bytesOf(1000001));
}

// Side by side, every planned name has its own slot of the length the rule
// gives: a drive, a folder or a stem with dots in it, on as many workers
// as pieces.
TEST(SeriesNames, SideBySideNamesAreTheNamesOfOneByOne) {
  struct Case {
    Given setup;
    std::vector<std::string> args;
    std::string first;
    std::string last;
  };
  const std::size_t length = 6 * static_cast<std::size_t>(copyBufferSize);
  const std::vector<Case> cases = {
      {{.length = length}, {"IN", "A:", "/S32", "/X"}, "A:IN.001", "A:IN.006"},
      {{.length = length},
       {"IN", "dir/", "/S32", "/X"},
       "dir/IN.001",
       "dir/IN.006"},
      {{.length = length},
       {"IN", "b.tar.gz", "/S32", "/X"},
       "b.tar.gz.001",
       "b.tar.gz.006"},
      {{.length = length}, {"IN", "P.1234", "/S32", "/X"}, "P.234", "P.239"},
      {{.input = "x.7", .length = length},
       {"x.7", "/S32"},
       "x.7.001",
       "x.7.006"},
  };
  for (const Case& c : cases) {
    for (const int workers : {1, 6}) {
      Result r;
      runWith(r, c.setup, c.args, "\r", workers);
      EXPECT_EQ(r.status, 0) << c.first << "\n" << r.os.err;
      EXPECT_EQ(r.os.sideBySideRuns, workers > 1 ? 1 : 0) << c.first;
      ASSERT_EQ(r.pieces.size(), 6u) << c.first;
      EXPECT_EQ(r.pieces.front(), c.first);
      EXPECT_EQ(r.pieces.back(), c.last);
      EXPECT_TRUE(r.joined == bytesOf(length)) << c.first;
    }
  }
}

}  // namespace
}  // namespace fenwix::testing
