// The dialogue driven from a pipe, as a script drives it: every line feed
// arrives as Enter, so after a Y/N answer written as "y\n" the line feed is
// one more Enter for whatever reads next. A question ignores it, a line
// entry takes it as an empty answer, a disk pause takes it as its key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// Off a terminal the rubbed-out pause prompt is a line end instead.
const std::string pipedPause = diskPause + "\n";

const std::string lineInput = "aaa\nbbbb\ncc\ndddddd\nee\n";

TEST(PipedDialogue, AScriptAnswersEveryQuestionAndSplitsOnLineEnds) {
  TempDir dir;
  dir.write("IN", lineInput);
  // The "\n" after "n" is skipped by the line question.
  const PipedRun r = runPiped({}, dir.path(), "IN\nPART\ns0.01\nn\ny\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out,
            title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                limitQuestion + "S\n" + sizePrompt + "0.01\n" + pageQuestion +
                "N\n" + lineQuestion + "Y\n" +
                "Writing PART.001\nWriting PART.002\nWriting PART.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
  EXPECT_EQ(dir.read("PART.002"), "cc\ndddddd\n");
  EXPECT_EQ(dir.read("PART.003"), "ee\n");
}

// A script saved with CR LF line ends sends both bytes for every Enter;
// each pair is one Enter, so the answers stay with their questions.
TEST(PipedDialogue, CarriageReturnLineFeedIsOneEnter) {
  TempDir dir;
  dir.write("IN", lineInput);
  const PipedRun r =
      runPiped({}, dir.path(), "IN\r\nPART\r\ns0.01\r\nn\r\ny\r\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out,
            title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                limitQuestion + "S\n" + sizePrompt + "0.01\n" + pageQuestion +
                "N\n" + lineQuestion + "Y\n" +
                "Writing PART.001\nWriting PART.002\nWriting PART.003\n");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
}

// "./" and "../" are path steps, not the dot of a piece number: the pieces
// go into the named folder, not into hidden files here.
TEST(PipedDialogue, HereAndUpStepsInASeriesNameKeepThePiecesWhereNamed) {
  TempDir dir;
  dir.write("IN", lineInput);
  ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
  const PipedRun ok = runPiped({"IN", "./parts/P", "/N2", "/X"}, dir.path());
  EXPECT_EQ(ok.ended.exitCode, 0) << ok.err;
  EXPECT_EQ(dir.read("parts/P.001") + dir.read("parts/P.002"), lineInput);
  EXPECT_FALSE(dir.exists(".001"));
  EXPECT_FALSE(dir.exists(".000"));
}

// A file that reports no length but has bytes (as under /proc) cannot be
// planned: it is refused like a pipe, instead of making empty pieces.
TEST(PipedDialogue, AnInputWithBytesButNoLengthIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/status", dir.file("STATUS").c_str()), 0);
  const PipedRun r = runPiped({"STATUS", "OUT", "/N3", "/X"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.err.rfind(inputNotFound, 0), 0u) << r.err;
  EXPECT_EQ(dir.read("OUT.001"), "");
  EXPECT_FALSE(dir.exists("OUT.002"));
}

// After N to the overwrite question the series is asked again: the new
// name must follow the "n" on the same line, or the line feed is taken as
// the empty answer and the series comes from the input name.
TEST(PipedDialogue, ALineFeedAfterAnAnswerIsAnEmptyEntryForTheNextLine) {
  struct Case {
    std::string afterOverwrite;
    std::string echoedSeries;
    std::string created;
  };
  const std::vector<Case> cases = {
      {"nNEW\n", "NEW", "NEW.001"},
      {"n\n", "", "IN.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    TempDir dir;
    dir.write("IN", "hello\n");
    dir.write("PART.001", "old");
    const PipedRun r = runPiped({}, dir.path(),
                                "IN\nPART\n" + c.afterOverwrite + "s1\nn\nn\n");
    EXPECT_EQ(r.ended.exitCode, 0);
    EXPECT_EQ(r.out, title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
                         overwriteQuestion + "N\n" + seriesPrompt +
                         c.echoedSeries + "\n" + limitQuestion + "S\n" +
                         sizePrompt + "1\n" + eofQuestion + "N\n" +
                         duplicatesQuestion + "N\n" + "Writing " + c.created +
                         "\n");
    EXPECT_EQ(r.err, alreadyExists("PART.001"));
    EXPECT_EQ(dir.read("PART.001"), "old");
    EXPECT_EQ(dir.read(c.created), "hello\n");
  }
}

// The line feed after each answer to the floppy questions is skipped by
// the next question, or is the key of the next disk pause; the last two
// pauses take one line feed each.
TEST(PipedDialogue, LineFeedsAreTheKeysOfTheDiskPauses) {
  TempDir dir;
  makeDrive(dir, 'B');
  dir.write("IN", lineInput);
  const PipedRun r =
      runPiped({}, dir.path(), "IN\nB:PART\ny\nn\ns0.01\nn\ny\n\n");
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.out, title + inputPrompt + "IN\n" + seriesPrompt + "B:PART\n" +
                       pauseQuestion + "Y\n" + fitQuestion + "N\n" +
                       pipedPause + limitQuestion + "S\n" + sizePrompt +
                       "0.01\n" + pageQuestion + "N\n" + lineQuestion + "Y\n" +
                       "Writing B:PART.001\n" + pipedPause +
                       "Writing B:PART.002\n" + pipedPause +
                       "Writing B:PART.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(joined(dir, {"B:/PART.001", "B:/PART.002", "B:/PART.003"}),
            lineInput);
}

// A script that runs out of answers ends the run as escape does, wherever
// the program waits, and what was written stays.
TEST(PipedDialogue, TheEndOfTheInputEndsTheRunWithStatusOne) {
  struct Case {
    std::string input;
    std::string outEnd;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"", inputPrompt, {"B:", "IN"}},
      // Not an end of the input, but an empty input name ends it the same.
      {"\n", inputPrompt + "\n", {"B:", "IN"}},
      {"IN\n", seriesPrompt, {"B:", "IN"}},
      {"IN\nPART\n", limitQuestion + "\x1b\n", {"B:", "IN", "PART.001"}},
      {"IN\nB:PART\ny\ny", diskPause, {"B:", "IN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    TempDir dir;
    makeDrive(dir, 'B');
    dir.write("IN", lineInput);
    const PipedRun r = runPiped({}, dir.path(), c.input);
    EXPECT_EQ(r.ended.exitCode, 1);
    ASSERT_GE(r.out.size(), c.outEnd.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.outEnd.size()), c.outEnd) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.list(), c.files);
    EXPECT_EQ(listOf(dir, "B:"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace fenwix::testing
