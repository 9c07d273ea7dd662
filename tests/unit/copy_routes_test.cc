/*
 * Checks which ways of copying a run may use, without copying anything. A SplitJob and an input
 * length go into copyFactsOf, which gives a mask of facts; chooseRoutes turns that mask into the
 * set of open routes and the number of blocks per bulk move. Each test that needs a job starts
 * from plainRun() and changes a few fields, so a different result comes from that change alone.
 * Other tests put single bits or whole masks to routeClosers and whyClosed, to keep the closing
 * facts and their explanations in step.
 */
#include "split/copy_routes.h"

#include <gtest/gtest.h>

#include <string>

#include "split/piece_write.h"

namespace fenwix::testing {
namespace {

// Ten blocks, well above the two at which writing side by side opens in the table below.
constexpr std::int64_t longInput = 10 * copyBufferSize;

// A run that every route but hashing is open to: a file split by size into
// an open first piece.
SplitJob plainRun() {
  SplitJob job;
  job.input = 3;
  // No file is opened here; the number only has to differ from noFile, which closes the
  // side-by-side route.
  job.output = 4;
  job.maxSize = 100000;
  return job;
}

struct RouteCase {
  const char* name;
  // A plain function pointer, so the lambdas in the rows can capture nothing.
  void (*change)(SplitJob& job);
  std::int64_t inputLength;
  bool sideBySide;
  bool systemCopy;
  std::int64_t blocksPerBulkMove;
};

// Streams expect 8 blocks per bulk move and files 4. The two rows around two blocks pin the limit:
// 2 * copyBufferSize - 1 keeps side by side closed, one byte more opens it.
const RouteCase routeCases[] = {
    {"plain file", [](SplitJob&) {}, longInput, true, true, 4},
    {"line ends", [](SplitJob& j) { j.lineEnd = true; }, longInput, true, true,
     4},
    {"page ends and trim",
     [](SplitJob& j) {
       j.pageEnd = true;
       j.trimDuplicates = true;
     },
     longInput, true, true, 4},
    {"stream", [](SplitJob& j) { j.inputIsStream = true; }, -1, false, false,
     8},
    {"end-of-file cut", [](SplitJob& j) { j.stopAtEof = true; }, longInput,
     false, false, 4},
    {"disk pause with sizing to the disk",
     [](SplitJob& j) {
       j.floppyPause = true;
       j.fitToDisk = 1;
     },
     longInput, false, true, 4},
    {"disk pause with a size", [](SplitJob& j) { j.floppyPause = true; },
     longInput, false, true, 4},
    {"no piece size", [](SplitJob& j) { j.maxSize = 0; }, longInput, false,
     true, 4},
    {"no first piece open", [](SplitJob& j) { j.output = noFile; }, longInput,
     false, true, 4},
    {"input one byte short of two blocks", [](SplitJob&) {},
     2 * copyBufferSize - 1, false, true, 4},
    {"input of two blocks", [](SplitJob&) {}, 2 * copyBufferSize, true, true,
     4},
    {"empty input", [](SplitJob&) {}, 0, false, true, 4},
    {"stream with the end-of-file cut",
     [](SplitJob& j) {
       // With both facts set the stream still decides the bulk size: 8, not the 4 of the cut
       // alone.
       j.inputIsStream = true;
       j.stopAtEof = true;
     },
     -1, false, false, 8},
};

TEST(CopyRoutes, EachRunTakesTheRoutesItsFactsLeaveOpen) {
  for (const RouteCase& c : routeCases) {
    SCOPED_TRACE(c.name);
    SplitJob job = plainRun();
    c.change(job);
    const CopyRoutes routes = chooseRoutes(copyFactsOf(job, c.inputLength));
    EXPECT_EQ(routes.open(CopyRoute::sideBySide), c.sideBySide);
    EXPECT_EQ(routes.open(CopyRoute::systemCopy), c.systemCopy);
    EXPECT_TRUE(routes.open(CopyRoute::bulkMoves));
    EXPECT_TRUE(routes.open(CopyRoute::blockByBlock));
    // No row sets writeSums, so hashing stays closed throughout.
    EXPECT_FALSE(routes.open(CopyRoute::hashing));
    EXPECT_EQ(routes.blocksPerBulkMove, c.blocksPerBulkMove);
  }
}

// The routes every other one hands back to can never be closed, and each
// fact that closes a route says why.
TEST(CopyRoutes, BlockByBlockAndBulkMovesAreNeverClosedAndEveryCloserSaysWhy) {
  EXPECT_EQ(routeClosers(CopyRoute::blockByBlock), 0u);
  EXPECT_EQ(routeClosers(CopyRoute::bulkMoves), 0u);
  // The cast below needs the routes numbered from 0 without gaps up to copyRouteCount.
  for (int r = 0; r < copyRouteCount; ++r) {
    const auto route = static_cast<CopyRoute>(r);
    const std::uint32_t closers = routeClosers(route);
    // Tries all 32 bits one at a time; shifting the top bit out of the unsigned value gives 0 and
    // ends the loop.
    for (std::uint32_t fact = 1; fact != 0; fact <<= 1) {
      const char* why = whyClosed(route, fact);
      // Fails both ways: for a closing fact without a reason, and for a reason given to a fact
      // that closes nothing.
      EXPECT_EQ(why != nullptr, (closers & fact) != 0)
          << "route " << r << ", fact " << fact;
      if (why != nullptr) {
        EXPECT_GT(std::string(why).size(), 10u);
      }
    }
  }
  EXPECT_EQ(whyClosed(CopyRoute::sideBySide, 0), nullptr);
}

TEST(CopyRoutes, NothingButAChecksumWouldOpenHashing) {
  // Compares the whole mask, so a second fact closing hashing would fail here too.
  EXPECT_EQ(routeClosers(CopyRoute::hashing), std::uint32_t{noSumsAsked});
  EXPECT_TRUE(chooseRoutes(0).open(CopyRoute::hashing));
  EXPECT_NE(copyFactsOf(plainRun(), longInput) & noSumsAsked, 0u);
}

// With a checksum asked for, hashing is open; the pieces written side by
// side are hashed by their writers, every other route's once closed.
TEST(CopyRoutes, AChecksumOpensHashingAndEachRouteSaysWhereItHashes) {
  SplitJob job = plainRun();
  job.writeSums = true;
  EXPECT_TRUE(
      chooseRoutes(copyFactsOf(job, longInput)).open(CopyRoute::hashing));
  for (int r = 0; r < copyRouteCount; ++r) {
    const auto route = static_cast<CopyRoute>(r);
    EXPECT_EQ(whereHashed(route) == HashPlace::byItsWriter,
              route == CopyRoute::sideBySide)
        << "route " << r;
    EXPECT_GT(std::string(whyHashedThere(route)).size(), 10u);
  }
}

}  // namespace
}  // namespace fenwix::testing

namespace fenwix::testing {
namespace {

// A stream's blocks go inside the system unless something looks at their
// bytes; a file has the system copy instead.
TEST(CopyRoutes, AStreamMovesInsideTheSystemUnlessItsBytesAreLookedAt) {
  struct StreamCase {
    const char* name;
    void (*change)(SplitJob& job);
    bool open;
  };
  const StreamCase cases[] = {
      {"stream", [](SplitJob&) {}, true},
      {"stream with a checksum", [](SplitJob& j) { j.writeSums = true; }, true},
      {"stream onto disks sized to them",
       [](SplitJob& j) {
         j.floppyPause = true;
         j.fitToDisk = 1;
       },
       true},
      {"file", [](SplitJob& j) { j.inputIsStream = false; }, false},
      {"end-of-file cut", [](SplitJob& j) { j.stopAtEof = true; }, false},
      {"line ends", [](SplitJob& j) { j.lineEnd = true; }, false},
      {"page ends", [](SplitJob& j) { j.pageEnd = true; }, false},
      {"trim of the end", [](SplitJob& j) { j.trimDuplicates = true; }, false},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    SplitJob job = plainRun();
    // Set before the row's change, so that the "file" row can take it back.
    job.inputIsStream = true;
    c.change(job);
    // The length follows the flag as the row left it: -1 for a stream, longInput for the file row.
    const std::uint32_t facts =
        copyFactsOf(job, job.inputIsStream ? -1 : longInput);
    EXPECT_EQ(chooseRoutes(facts).open(CopyRoute::streamMoves), c.open);
    // Here whyClosed gets the whole mask, and must find a reason exactly when some fact in it
    // closes the route.
    EXPECT_EQ(whyClosed(CopyRoute::streamMoves, facts) == nullptr, c.open);
  }
  EXPECT_EQ(whereHashed(CopyRoute::streamMoves), HashPlace::onceClosed);
}

}  // namespace
}  // namespace fenwix::testing
