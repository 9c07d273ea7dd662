// Piece names under the real binary, each way the pieces are written: one
// by one, side by side, and from a stream; and the runs refused for their
// names or their count, which leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

std::string randomBytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  return bytes;
}

// What `cat NAME.[0-9][0-9][0-9]` joins: the pieces in name order.
std::string joined(const TempDir& dir, const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) {
    bytes += dir.read(name);
  }
  return bytes;
}

std::vector<std::string> numbered(const std::string& stem, int first,
                                  int last) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", n);
    names.push_back(stem + suffix);
  }
  return names;
}

// A drive whose directory is the folder "drive".
void makeDrive(const TempDir& dir) {
  ASSERT_EQ(mkdir(dir.file("drive").c_str(), 0755), 0);
  ASSERT_EQ(symlink("drive", dir.file("A:").c_str()), 0);
}

TEST(PieceNames, OneByOneIntoAFolder) {
  TempDir dir;
  const std::string input = randomBytes(2500, 1);
  dir.write("backup.tar.gz", input);
  ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
  const PipedRun r =
      runPiped({"backup.tar.gz", "parts/", "/S1", "/X"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  const std::vector<std::string> names = numbered("backup.tar.gz", 1, 3);
  for (const std::string& name : names) {
    EXPECT_NE(r.out.find("Writing parts/" + name + "\n"), std::string::npos);
  }
  std::vector<std::string> inParts;
  for (const std::string& name : names) {
    inParts.push_back("parts/" + name);
  }
  EXPECT_TRUE(joined(dir, inParts) == input);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"backup.tar.gz", "parts"}));
}

// Several MB of a regular input into a local folder go side by side where
// there are CPUs for it: the same names and bytes as one by one.
TEST(PieceNames, SideBySideOnADriveGivesTheNamesOfOneByOne) {
  const std::string input = randomBytes(8000000, 2);
  const std::vector<std::string> names = numbered("drive/backup.tar", 1, 8);
  for (const bool oneCpu : {true, false}) {
    SCOPED_TRACE(oneCpu ? "one by one" : "side by side");
    TempDir dir;
    makeDrive(dir);
    dir.write("backup.tar", input);
    const PipedRun r = runPipedOnCpus(
        oneCpu, {"backup.tar", "A:", "/S1000", "/X"}, dir.path());
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Writing A:backup.tar.008\n"), std::string::npos);
    EXPECT_TRUE(joined(dir, names) == input);
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"A:", "backup.tar", "drive"}));
    EXPECT_EQ(dir.read(names[7]).size(), 1000000u);
  }
}

TEST(PieceNames, FromAStream) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> pieces;
  };
  const std::string input = randomBytes(2500, 3);
  const std::vector<Case> cases = {
      {{"-", "parts/", "/S1", "/X"}, numbered("parts/stdin", 1, 3)},
      {{"/dev/stdin", "P.5", "/S1", "/X"}, numbered("P", 5, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
    const PipedRun r = runPiped(c.args, dir.path(), input);
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    EXPECT_TRUE(joined(dir, c.pieces) == input);
  }

  // A stream that reaches piece 999 with more to write ends there.
  TempDir full;
  const PipedRun f = runPiped({"-", "P.998", "/S1", "/X"}, full.path(), input);
  EXPECT_EQ(f.ended.exitCode, 1);
  EXPECT_EQ(f.err, writeFailed + because("P.999", seriesFull));
  EXPECT_EQ(full.list(), (std::vector<std::string>{"P.998", "P.999"}));
  EXPECT_TRUE(full.read("P.998") + full.read("P.999") == input.substr(0, 2000));
}

// Refused runs leave the input as it was and nothing else.
TEST(PieceNames, RefusedRunsLeaveNothingBehind) {
  const std::string input = randomBytes(1000, 4);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    std::string link;  // another name of the input, made first
  };
  const std::vector<Case> cases = {
      {"the input as the first piece",
       {"P.001", "P", "/S1", "/X"},
       writeFailed + because("P.001", isTheInput),
       ""},
      {"the input under another name",
       {"IN", "P", "/S1", "/X"},
       writeFailed + because("P.001", isTheInput),
       "hard"},
      {"a link to the input",
       {"IN", "P", "/S1", "/X"},
       writeFailed + because("P.001", isTheInput),
       "soft"},
      {"asked, no question",
       {"P.001", "P", "/S1"},
       writeFailed + because("P.001", isTheInput),
       ""},
      {"a count over 999",
       {"IN", "P", "/N1000", "/X"},
       planRefused("1000 files asked for: 1000 pieces of 1 byte", 999),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = c.args[0];
    dir.write(name, input);
    if (c.link == "hard") {
      ASSERT_EQ(link(dir.file(name).c_str(), dir.file("P.001").c_str()), 0);
    } else if (c.link == "soft") {
      ASSERT_EQ(symlink(name.c_str(), dir.file("P.001").c_str()), 0);
    }
    const std::vector<std::string> before = dir.list();
    const PipedRun r = runPiped(c.args, dir.path(), "yyyy");
    EXPECT_EQ(r.ended.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("write over"), std::string::npos);
    EXPECT_EQ(dir.list(), before);
    EXPECT_TRUE(dir.read(name) == input);
  }
}

}  // namespace
}  // namespace fenwix::testing
