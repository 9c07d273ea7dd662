// The side-by-side copy against the block-by-block copy: the same random
// inputs, sizes and options, with faults injected at random places, must
// give the same files, the same transcript and the same status (for a full
// disk, what a full disk may leave).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "split/piece_write.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

constexpr std::int64_t block = copyBufferSize;

std::string pieceName(int n) {
  char name[24];
  std::snprintf(name, sizeof name, "OUT.%03d", n);
  return name;
}

// Lines of random length, now and then a page end or a stretch without
// any boundary, so that pieces end on them, far from them or are cut.
std::string randomInput(std::mt19937_64& random, std::int64_t length) {
  std::string bytes(static_cast<std::size_t>(length), 'a');
  const int lineEvery = std::uniform_int_distribution<int>(2, 9000)(random);
  const bool carriageReturns = random() % 4 == 0;
  for (char& c : bytes) {
    const auto pick = random() % 100000;
    if (pick % static_cast<unsigned>(lineEvery) == 0) {
      c = carriageReturns && random() % 2 == 0 ? '\r' : '\n';
    } else if (pick % 40000 == 1) {
      c = '\f';
    } else {
      c = static_cast<char>('a' + pick % 26);
    }
  }
  // Sometimes a run of one value at the end, for the trim.
  if (random() % 3 == 0 && length > 10) {
    const auto run = static_cast<std::size_t>(random() % 40000 + 2);
    for (std::size_t i = bytes.size() > run ? bytes.size() - run : 0;
         i < bytes.size(); ++i) {
      bytes[i] = ' ';
    }
  }
  return bytes;
}

struct Case {
  std::string input;
  std::vector<std::string> args;
  enum Fault { none, readFails, createFails, closeFails, diskFull } fault;
  std::int64_t faultAt = 0;
  std::string faultName;
  int workers = 2;
};

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
  int sideBySideRuns = 0;
  int readBacks = 0;
};

Outcome runCase(const Case& c, int workers, bool withFault,
                bool readBack = true) {
  FakePlatform os;
  os.files["IN"] = c.input;
  os.sideBySideWorkerCount = workers;
  os.readBackOpens = readBack;
  if (withFault) {
    switch (c.fault) {
      case Case::readFails:
        os.readFailsAt["IN"] = c.faultAt;
        break;
      case Case::createFails:
        os.createFails.insert(c.faultName);
        break;
      case Case::closeFails:
        os.closeFails.insert(c.faultName);
        break;
      case Case::diskFull:
        os.spaceLeft = c.faultAt;
        break;
      case Case::none:
        break;
    }
  }
  Outcome outcome;
  outcome.status = os.runProgram(c.args);
  outcome.out = os.out;
  outcome.err = os.err;
  outcome.files = os.files;
  outcome.sideBySideRuns = os.sideBySideRuns;
  outcome.readBacks = os.readBacksOpened.load();
  return outcome;
}

Case randomCase(std::mt19937_64& random) {
  Case c;
  std::int64_t length =
      std::uniform_int_distribution<std::int64_t>(0, 14 * block)(random);
  // A size in whole K (a '.' would be an option letter), or a number of
  // pieces, which gives any size: a whole number of blocks too, when the
  // input is made to fit.
  std::string limit;
  std::int64_t pieces = 0;
  const auto pick = random() % 8;
  if (pick < 5) {
    const auto k = static_cast<std::int64_t>(
        random() % 2 == 0 ? random() % 40 + 1 : random() % 140 + 1);
    limit = "/S" + std::to_string(k);
    pieces = length / (k * 1000) + 2;
  } else {
    pieces = static_cast<std::int64_t>(pick == 7 ? random() % 3000 + 2
                                                 : random() % 30 + 2);
    if (random() % 3 == 0) {
      length = pieces * block * static_cast<std::int64_t>(random() % 2 + 1);
    }
    limit = "/N" + std::to_string(pieces);
  }
  c.input = randomInput(random, length);
  std::string options = "/X";
  if (random() % 3 == 0) {
    options += "/L";
  }
  if (random() % 4 == 0) {
    options += "/P";
  }
  if (random() % 4 == 0) {
    options += "/D";
  }
  c.args = {"IN", "OUT", options, limit};
  c.fault = static_cast<Case::Fault>(random() % 5);
  c.faultAt = std::uniform_int_distribution<std::int64_t>(0, length)(random);
  c.faultName = pieceName(static_cast<int>(
      std::uniform_int_distribution<std::int64_t>(2, pieces + 1)(random)));
  c.workers = static_cast<int>(random() % 5 + 2);
  return c;
}

// What a full disk may leave: the transcript of the run without the fault
// up to the piece reported, that piece a beginning of its bytes, every
// piece before it complete and none after it.
void expectFullDiskOutcome(const Outcome& full, const Outcome& clean) {
  ASSERT_EQ(full.status, 1);
  const std::size_t last = full.out.rfind("Writing ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(clean.out.compare(0, full.out.size(), full.out), 0);
  const std::string name =
      full.out.substr(last + 8, full.out.size() - last - 9);
  // The reason of the write that failed, into the piece reported.
  ASSERT_EQ(full.err, "Error writing output file\a\nfenwix: " + name +
                          ": No space left on device\n");
  for (const auto& [file, bytes] : full.files) {
    if (file == "IN") {
      continue;
    }
    ASSERT_EQ(clean.files.count(file), 1U) << file;
    if (file < name) {
      EXPECT_EQ(bytes, clean.files.at(file)) << file;
    } else if (file == name) {
      EXPECT_EQ(clean.files.at(file).compare(0, bytes.size(), bytes), 0);
    } else {
      ADD_FAILURE() << file << " is left after the failing " << name;
    }
  }
}

TEST(SideBySide, SameOutcomeAsBlockByBlock) {
  std::mt19937_64 random(20261222);
  int sideBySide = 0;
  int faultsMet = 0;
  for (int round = 0; round < 300; ++round) {
    const Case c = randomCase(random);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + c.args[2] +
                 c.args[3] + " length " + std::to_string(c.input.size()) +
                 " fault " + std::to_string(c.fault) + " at " +
                 std::to_string(c.faultAt) + " " + c.faultName + " workers " +
                 std::to_string(c.workers));
    const Outcome parallel = runCase(c, c.workers, true);
    sideBySide += parallel.sideBySideRuns;
    faultsMet += parallel.status == 1 ? 1 : 0;
    if (c.fault == Case::diskFull && parallel.status == 1 &&
        parallel.sideBySideRuns != 0) {
      expectFullDiskOutcome(parallel, runCase(c, 1, false));
      continue;
    }
    const Outcome single = runCase(c, 1, true);
    ASSERT_EQ(single.sideBySideRuns, 0);
    EXPECT_EQ(parallel.status, single.status);
    EXPECT_EQ(parallel.out, single.out);
    EXPECT_EQ(parallel.err, single.err);
    EXPECT_EQ(parallel.files, single.files);
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
  // Most runs must have gone side by side, and many met their fault.
  EXPECT_GT(sideBySide, 150);
  EXPECT_GT(faultsMet, 60);
}

// With the checksum list each worker reads back the pieces it writes and
// hashes them; where it cannot open them again, they are read back once
// closed. Either way the files (the list among them), the transcript and
// the status are those of the block-by-block copy, faults and all.
TEST(SideBySide, WithTheListTheSameOutcomeAsBlockByBlock) {
  std::mt19937_64 random(20261226);
  int readBacks = 0;
  int listed = 0;
  for (int round = 0; round < 200; ++round) {
    Case c = randomCase(random);
    c.args[2] += "/C";
    const bool readBack = round % 4 != 0;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + c.args[2] +
                 c.args[3] + " length " + std::to_string(c.input.size()) +
                 " fault " + std::to_string(c.fault) + " at " +
                 std::to_string(c.faultAt) + " " + c.faultName + " workers " +
                 std::to_string(c.workers) + (readBack ? "" : " no read back"));
    const Outcome parallel = runCase(c, c.workers, true, readBack);
    readBacks += parallel.readBacks;
    if (c.fault == Case::diskFull && parallel.status == 1 &&
        parallel.sideBySideRuns != 0) {
      EXPECT_EQ(parallel.files.count("OUT-SUMS.sha256"), 0U);
      continue;
    }
    const Outcome single = runCase(c, 1, true);
    EXPECT_EQ(parallel.status, single.status);
    EXPECT_EQ(parallel.out, single.out);
    EXPECT_EQ(parallel.err, single.err);
    EXPECT_EQ(parallel.files, single.files);
    listed += parallel.files.count("OUT-SUMS.sha256") != 0 ? 1 : 0;
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
  EXPECT_GT(readBacks, 500);
  EXPECT_GT(listed, 50);
}

// Grows the input by more once the pieces are planned, as another writer
// appending to it would.
class GrowingInput : public FakePlatform {
 public:
  std::string more;
  int startWorkers(int count, void (*work)(void*), void* context) override {
    files["IN"] += more;
    return FakePlatform::startWorkers(count, work, context);
  }
};

TEST(SideBySide, AnInputThatGrewGoesOnOneByOneFromThePlannedEnd) {
  struct Growth {
    std::int64_t length;
    std::int64_t more;
    std::vector<std::string> args;
  };
  // Ends of the planned input inside a block and on a block's end; with
  // boundaries and the trim, which the grown bytes move.
  const Growth cases[] = {
      {5 * block + 100, 3 * block, {"IN", "OUT", "/X/L", "/S30"}},
      {6 * block, 2 * block + 7, {"IN", "OUT", "/X/D", "/S40"}},
      {9 * block + 31000, 50, {"IN", "OUT", "/X/P/D", "/S25"}},
      {4 * block + 1, block, {"IN", "OUT", "/X", "/S45"}},
  };
  std::mt19937_64 random(14);
  for (const Growth& g : cases) {
    SCOPED_TRACE(g.args[2] + g.args[3] + " from " + std::to_string(g.length));
    const std::string input = randomInput(random, g.length + g.more);
    GrowingInput grown;
    grown.files["IN"] = input.substr(0, static_cast<std::size_t>(g.length));
    grown.more = input.substr(static_cast<std::size_t>(g.length));
    grown.sideBySideWorkerCount = 3;
    const int status = grown.runProgram(g.args);
    EXPECT_EQ(grown.sideBySideRuns, 1);
    FakePlatform whole;
    whole.files["IN"] = input;
    EXPECT_EQ(status, whole.runProgram(g.args));
    EXPECT_EQ(grown.out, whole.out);
    EXPECT_EQ(grown.err, whole.err);
    EXPECT_TRUE(grown.files == whole.files);
  }
}

TEST(SideBySide, PiecesAreCreatedInNumberOrderAndGuardedBeforeAnyIsWritten) {
  FakePlatform os;
  std::mt19937_64 random(15);
  os.files["IN"] = randomInput(random, 10 * block);
  os.sideBySideWorkerCount = 4;
  ASSERT_EQ(os.runProgram({"IN", "OUT", "/X", "/S50"}), 0) << os.err;
  ASSERT_EQ(os.sideBySideRuns, 1);
  std::vector<std::string> created;
  for (const std::string& event : os.events) {
    if (event.rfind("create:", 0) == 0) {
      created.push_back(event.substr(7));
    }
  }
  ASSERT_EQ(created.size(), 7u);
  for (std::size_t k = 0; k < created.size(); ++k) {
    EXPECT_EQ(created[k], pieceName(static_cast<int>(k + 1)));
  }
  // The last piece goes on block by block after the guard is gone, so
  // every planned piece is guarded: here all seven.
  EXPECT_EQ(os.guardedNames, created);
}

// The threads are asked for before any piece is created: with none to be
// had the run is the block-by-block one, call for call; with fewer than
// the workers planned, those there do all of it.
TEST(SideBySide, WithoutThreadsTheRunGoesBlockByBlock) {
  std::mt19937_64 random(17);
  const std::string input = randomInput(random, 9 * block + 500);
  const std::vector<std::string> args = {"IN", "OUT", "/X/L", "/S40"};
  FakePlatform single;
  single.files["IN"] = input;
  ASSERT_EQ(single.runProgram(args), 0) << single.err;
  const struct {
    int threads;
    int sideBySideRuns;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads));
    FakePlatform os;
    os.files["IN"] = input;
    os.sideBySideWorkerCount = 4;
    os.threadsToHave = c.threads;
    EXPECT_EQ(os.runProgram(args), 0) << os.err;
    EXPECT_EQ(os.sideBySideRuns, c.sideBySideRuns);
    EXPECT_EQ(os.out, single.out);
    EXPECT_TRUE(os.files == single.files);
    if (c.threads == 0) {
      EXPECT_EQ(os.events, single.events);
    }
  }
}

class NoGuard : public FakePlatform {
 public:
  bool guardPieces(const char* const*, const std::int64_t*, int,
                   const FileHandle*, const std::atomic<int>*,
                   const std::atomic<std::int64_t>*) override {
    return false;
  }
};

// Workers already started when the pieces cannot be guarded are let go
// with nothing to do, and the run goes block by block.
TEST(SideBySide, WorkersStartedBeforeAGuardThatFailsEndAndTheRunGoesOn) {
  std::mt19937_64 random(18);
  const std::string input = randomInput(random, 7 * block + 11);
  const std::vector<std::string> args = {"IN", "OUT", "/X", "/S30"};
  FakePlatform single;
  single.files["IN"] = input;
  ASSERT_EQ(single.runProgram(args), 0) << single.err;
  NoGuard os;
  os.files["IN"] = input;
  os.sideBySideWorkerCount = 3;
  EXPECT_EQ(os.runProgram(args), 0) << os.err;
  EXPECT_EQ(os.sideBySideRuns, 1);
  EXPECT_EQ(os.out, single.out);
  EXPECT_TRUE(os.files == single.files);
  EXPECT_EQ(os.events, single.events);
}

// An input cut short while its pieces are written side by side ends the
// run as it ends block by block: error 11 with how far the input came, the
// pieces up to the block where it ended, none after.
TEST(SideBySide, AnInputCutShortEndsAsBlockByBlock) {
  std::string input(200000, 'x');
  for (std::size_t i = 0; i < input.size(); i += 97) {
    input[i] = '\n';
  }
  Outcome outcomes[2];
  for (const int workers : {1, 4}) {
    FakePlatform os;
    os.files["IN"] = input;
    os.sideBySideWorkerCount = workers;
    os.beforeRead = [&](const std::string& name, std::int64_t at) {
      if (name == "IN" && at >= 64000 && os.files["IN"].size() > 100000) {
        os.files["IN"].resize(100000);
      }
    };
    Outcome& o = outcomes[workers == 1 ? 0 : 1];
    o.status = os.runProgram({"IN", "OUT", "/S30", "/X"});
    o.out = os.out;
    o.err = os.err;
    o.files = os.files;
    o.sideBySideRuns = os.sideBySideRuns;
  }
  EXPECT_EQ(outcomes[1].sideBySideRuns, 1) << "not written side by side";
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Error reading input file\a\n"
              "fenwix: IN: ended after 100000 bytes, 200000 expected\n");
  }
  EXPECT_EQ(outcomes[0].out, outcomes[1].out);
  EXPECT_TRUE(outcomes[0].files == outcomes[1].files);
  EXPECT_EQ(outcomes[0].files.count(pieceName(5)), 0u);
  EXPECT_EQ(outcomes[0].files[pieceName(4)].size(), 3u * block - 90000);
}

}  // namespace
}  // namespace fenwix::testing
