// The join and the check on the fake platform: what a real disk seldom
// gives on demand (a full disk, a read that fails, a piece that changes
// while it is read) and lists that are not lists of the series.
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256_library.h"
#include "support/fake_platform.h"
#include "text/sums_list.h"

namespace fenwix::testing {
namespace {

// The digest comes from the same library wrapper the program uses. It has to be loaded before the
// first sha256 call, and a null return means it loaded.
std::string hexOf(const std::string& bytes) {
  EXPECT_EQ(loadSha256Library(), nullptr);
  Sha256State state;
  sha256Start(state);
  sha256Update(state, bytes.data(), bytes.size());
  std::uint8_t digest[digestBytes];
  sha256Finish(state, digest);
  // One char beyond the hex digits holds the terminating zero, which the conversion to std::string
  // on return relies on.
  char text[digestHexChars + 1];
  digestToHex(reinterpret_cast<const std::uint8_t(&)[digestBytes]>(digest),
              text);
  return text;
}

// Three pieces of the series bk and their list.
void putSeries(FakePlatform& os) {
  os.files["bk.001"] = std::string(70000, 'a');
  os.files["bk.002"] = std::string(70000, 'b');
  os.files["bk.003"] = "end";
  std::string list;
  for (const char* name : {"bk.001", "bk.002", "bk.003"}) {
    // Two spaces part digest and name, and the lines follow the order of the pieces; a list in
    // another order is refused.
    list += hexOf(os.files[name]) + "  " + name + "\n";
  }
  os.files["bk-SUMS.sha256"] = list;
}

const std::string whole =
    std::string(70000, 'a') + std::string(70000, 'b') + "end";

TEST(SeriesReading, JoinsThroughTheSystemCopyAndBlockByBlock) {
  // Both ways of copying must give the same bytes and the same messages, so the expectations do
  // not depend on the flag.
  for (const bool systemCopy : {true, false}) {
    FakePlatform os;
    putSeries(os);
    os.copyRangeEnabled = systemCopy;
    EXPECT_EQ(os.runProgram({"/J", "bk", "OUT"}), 0) << os.err;
    EXPECT_TRUE(os.files["OUT"] == whole);
    EXPECT_EQ(os.out,
              "FENWIX Ver. 2.2\nReading bk.001\nReading bk.002\n"
              "Reading bk.003\n");
    EXPECT_TRUE(os.openFileNames().empty());
  }
}

TEST(SeriesReading, FailuresOnTheWayStopTheJoinAndRemoveTheOutput) {
  struct Case {
    const char* what;
    void (*setUp)(FakePlatform&);
    const char* said;
  };
  // With room for 100000 bytes, the 70000 of bk.001 fit and leave 30000, too few for bk.002, so
  // the join fails with output already written.
  const Case cases[] = {
      {"a full disk", [](FakePlatform& os) { os.spaceLeft = 100000; },
       "fenwix: OUT: No space left on device\n"},
      {"a read that fails",
       [](FakePlatform& os) { os.readFailsAt["bk.002"] = 1000; },
       "fenwix: bk.002: could not be read whole; the join stops\n"},
      {"a piece that grows while it is read",
       [](FakePlatform& os) {
         os.beforeRead = [&os](const std::string& name, std::int64_t at) {
           // An offset above 0 means that reading has already begun, and the size test lets the
           // piece grow only once, from 70000 to 70004 bytes.
           if (name == "bk.002" && at > 0 && os.files[name].size() == 70000) {
             os.files[name] += "more";
           }
         };
       },
       "fenwix: bk.002: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    putSeries(os);
    c.setUp(os);
    EXPECT_EQ(os.runProgram({"/J", "bk", "OUT"}), 1);
    // Only the start is compared, because the last case gives just the piece's name and not the
    // reason.
    EXPECT_EQ(os.err.rfind(c.said, 0), 0u) << os.err;
    EXPECT_EQ(os.files.count("OUT"), 0u);
  }
}

TEST(SeriesReading, ListsThatAreNoListsOfTheSeriesAreRefused) {
  // These are the true digests of bk.001 and bk.002, so a refusal comes from the form, names or
  // order of the list and not from a mismatch.
  const std::string a = hexOf(std::string(70000, 'a'));
  const std::string b = hexOf(std::string(70000, 'b'));
  for (const std::string& list : {
           b + "  bk.002\n" + a + "  bk.001\n",  // out of order
           a + "  other.001\n",                  // another series
           a + "  bk.001\n" + a + "  bk.001\n",  // a piece twice
           a + "  bk.001\nnot a line\n",
           std::string(""),
       }) {
    FakePlatform os;
    putSeries(os);
    os.files["bk-SUMS.sha256"] = list;
    EXPECT_EQ(os.runProgram({"/V", "bk"}), 1) << list;
    EXPECT_EQ(os.err,
              "fenwix: bk-SUMS.sha256: not a checksum list of the pieces of "
              "this series\n")
        << list;
  }
}

TEST(SeriesReading, NamesThatDoNotFitTheRunAreRefusedBeforeAnythingIsRead) {
  // In turn: a join without an output, a check with one name too many, both modes at once, and no
  // names at all.
  for (const auto& args : std::initializer_list<std::vector<std::string>>{
           {"/J", "bk"},
           {"/V", "bk", "OUT"},
           {"/J", "/V", "bk", "OUT"},
           {"--join"},
       }) {
    FakePlatform os;
    putSeries(os);
    EXPECT_EQ(os.runProgram(args), 1) << args[0];
    // The message names the slash form even when the long option was typed, as with --join.
    EXPECT_EQ(os.err.rfind("fenwix: /", 0), 0u) << os.err;
    // Three pieces and their list: no output was created.
    EXPECT_EQ(os.files.size(), 4u);
  }
}

}  // namespace
}  // namespace fenwix::testing
