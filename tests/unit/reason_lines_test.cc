// The lines on standard error that say why a run ended or what to look
// out for: a question the keyboard could not answer, a rerun refused over
// the pieces of an earlier run, and an earlier run's piece after the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

TEST(ReasonLines, AQuestionLeftWithoutAnAnswerByTheKeyboardsEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    bool keysEndInput;
    std::string err;
  };
  const Case cases[] = {
      {"the input name", {}, "", true, noAnswer("Input File =")},
      {"the series name, after a few keys",
       {"IN"},
       "PA",
       true,
       noAnswer("Output Series ([CR] to use Input name) =")},
      {"the limit",
       {"IN", "OUT"},
       "",
       true,
       noAnswer("Do you want to limit the (S)ize or (N)umber of files?")},
      {"the count",
       {"IN", "OUT"},
       "n",
       true,
       noAnswer("How many files do you want to create?")},
      {"the disk pause",
       {"IN", "A:OUT", "/F/S1"},
       "",
       true,
       noAnswer("Insert disk and press any key.")},
      {"escape pressed says nothing", {"IN", "OUT"}, "\x1b", true, ""},
      {"escape at a line entry says nothing", {"IN"}, "P\x1b", true, ""},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.files["IN"] = "abc";
    os.drives[1] = {1000, 1000, 512, 1};
    os.mountPoints.insert(1);
    os.keys = c.keys;
    os.keysEndInput = c.keysEndInput;
    EXPECT_EQ(os.runProgram(c.args), 1) << c.what;
    EXPECT_EQ(os.err, c.err) << c.what;
  }
}

TEST(ReasonLines, ABatchRunRefusedOverTheFirstPieceSaysWhatIsInTheWay) {
  FakePlatform os;
  os.files["IN"] = "abcdefghij";
  os.files["R.001"] = "old";
  EXPECT_EQ(os.runProgram({"IN", "R", "/S1/X"}), 1);
  EXPECT_EQ(os.err, alreadyExists("R.001") + needsFiles + syntax +
                        pieceInTheWay("R.001"));

  // Refused for another reason, nothing is said of pieces.
  FakePlatform other;
  other.files["IN"] = "abcdefghij";
  EXPECT_EQ(other.runProgram({"IN", "/S1/X"}), 1);
  EXPECT_EQ(other.err, needsFiles + syntax);
}

TEST(ReasonLines, AnEarlierRunsPieceAfterTheLastIsPointedOut) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::string keys;
    std::string err;
  };
  const Case cases[] = {
      {"two pieces written over, the third of three left",
       {"P.001", "P.002", "P.003"},
       "yy",
       alreadyExists("P.001") + alreadyExists("P.002") + stalePiece("P.003")},
      {"only a later piece left, as after a removal by hand",
       {"P.003", "P.004"},
       "",
       stalePiece("P.003")},
      {"a gap after the last piece says nothing", {"P.004"}, "", ""},
      {"no earlier run", {}, "", ""},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.files["IN"] = std::string(1500, 'x');
    for (const std::string& name : c.before) {
      os.files[name] = "old";
    }
    os.keys = c.keys + "nn";
    EXPECT_EQ(os.runProgram({"IN", "P", "/S1"}), 0) << c.what;
    EXPECT_EQ(os.files["P.002"], std::string(500, 'x')) << c.what;
    EXPECT_EQ(os.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace fenwix::testing
