// The lines on standard error that say why a run ended or what to look
// out for: a question the keyboard could not answer, a rerun refused over
// the pieces of an earlier run, and an earlier run's piece after the last.
#include <gtest/gtest.h>

#include <functional>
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

// At the disk pause, a drive that cannot take the piece yet brings the
// prompt again with one line that says why; a drive with no entry at all
// ends the run as before, with how to make one.
TEST(ReasonLines, TheDiskPauseSaysWhyItAsksAgain) {
  const std::string next = "Next: A:P.002\n" + diskPause;
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> atSecondPause;
    std::string err;
  };
  const Case cases[] = {
      {"an entry that leads nowhere",
       [](FakePlatform& os) {
         os.driveEntryKinds[1] = DriveEntryKind::leadsNowhere;
       },
       "fenwix: drive A: its entry leads to /mnt/stick, which is not there\n"},
      {"the medium out", [](FakePlatform& os) { os.mountPoints.clear(); },
       "fenwix: drive A: nothing is mounted on /mnt/stick, where its entry "
       "leads\n"},
      {"a full medium",
       [](FakePlatform& os) {
         os.drives[1] = DriveSpace{0, 0, 1, 1};
       },
       "fenwix: drive A: the medium on /mnt/stick is full\n"},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.files["IN"] = std::string(1500, 'd');
    os.drives[1] = DriveSpace{1000, 0, 1, 1};
    os.mountPoints = {1};
    os.keys = "abc";
    os.beforeKey[1] = [&] { c.atSecondPause(os); };
    // Put right before the third key.
    os.beforeKey[2] = [&] {
      os.driveEntryKinds.clear();
      os.mountPoints = {1};
      os.drives[1] = DriveSpace{1000, 0, 1, 1};
    };
    EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/X"}), 0) << c.what;
    EXPECT_EQ(os.err, c.err) << c.what;
    // The fake clears the prompt's row without writing.
    EXPECT_EQ(os.out, title + "Next: A:P.001\n" + diskPause +
                          "Writing A:P.001\n" + next + next +
                          "Writing A:P.002\n")
        << c.what;
    EXPECT_EQ(os.files["A:P.002"].size(), 500u) << c.what;
  }

  FakePlatform none;
  none.files["IN"] = "abc";
  none.driveEntryKinds[2] = DriveEntryKind::missing;
  none.keys = "k";
  EXPECT_EQ(none.runProgram({"IN", "B:P", "/F", "/S1", "/X"}), 1);
  EXPECT_EQ(none.err, writeFailed +
                          "fenwix: drive B: no entry B: here; make one with "
                          "ln -s MOUNTPOINT B:\n");
  EXPECT_EQ(none.files.size(), 1u);
}

// On a terminal the run ends with what the pauses came to; a log keeps the
// transcript it had.
TEST(ReasonLines, PiecesAndPausesAtTheEndOnATerminalOnly) {
  for (const bool terminal : {true, false}) {
    FakePlatform os;
    os.terminalOutput = terminal;
    os.files["IN"] = std::string(1500, 'd');
    os.keys = "ab";
    EXPECT_EQ(os.runProgram({"IN", "B:P", "/F", "/S1", "/X"}), 0);
    const std::string last = "Writing B:P.002\n";
    EXPECT_EQ(os.out.substr(os.out.rfind(last)),
              last + (terminal ? piecesAfterPauses(2, 2) : ""));
  }
}

}  // namespace
}  // namespace fenwix::testing
