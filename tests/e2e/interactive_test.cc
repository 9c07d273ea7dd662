// The interactive dialogue of the real binary, end to end in a pseudo
// terminal: each answer is typed once the program waits for it, and the
// whole screen is compared, so that the order and the text of the title,
// questions, echoes, prompts and progress lines are checked together.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// Lines of 3, 4, 2, 6 and 2 characters: with a size of 10 bytes (0.01 K)
// and line ends the pieces are 9, 10 and 3 bytes.
const std::string lineInput = "aaa\nbbbb\ncc\ndddddd\nee\n";

struct Ran {
  Ended ended;
  std::string screen;
  std::string err;
};

Ran converse(const std::vector<std::string>& args, const TempDir& dir,
             const std::vector<Answer>& answers) {
  PtySession s(args, dir.path());
  EXPECT_TRUE(answerAll(s, answers));
  Ran r;
  r.ended = s.wait();
  r.screen = s.screen();
  r.err = s.stderrText();
  return r;
}

TEST(Dialogue, NoNamesAsksBothAndAnEmptySeriesTakesTheWholeInputName) {
  TempDir dir;
  dir.write("DATA.TXT", "hello\n");
  PtySession s({}, dir.path());
  ASSERT_TRUE(answerAll(s, {{inputPrompt, "DATA.TXT\r"}}));
  // The first output file is created as soon as the series is known.
  std::size_t seen = 0;
  ASSERT_TRUE(waitPast(s, seriesPrompt, seen));
  EXPECT_FALSE(dir.exists("DATA.TXT.001"));
  ASSERT_TRUE(s.waitUntilReadingKey());
  s.send("\r");
  ASSERT_TRUE(waitPast(s, limitQuestion, seen));
  // Under its unfinished name until it is whole.
  EXPECT_FALSE(dir.exists("DATA.TXT.001"));
  EXPECT_TRUE(hasUnfinishedPiece(dir.path(), "DATA.TXT.001"));
  ASSERT_TRUE(answerAll(s, {{limitQuestion, "s"},
                            {sizePrompt, "1\r"},
                            {eofQuestion, "n"},
                            {duplicatesQuestion, "n"}}));
  EXPECT_EQ(s.wait().exitCode, 0);
  EXPECT_EQ(
      s.screen(),
      onScreen(title + inputPrompt + "DATA.TXT\n" + seriesPrompt + "\n" +
               limitQuestion + "S\n" + sizePrompt + "1\n" + eofQuestion +
               "N\n" + duplicatesQuestion + "N\n" + "Writing DATA.TXT.001\n"));
  EXPECT_EQ(s.stderrText(), "");
  EXPECT_EQ(dir.read("DATA.TXT.001"), "hello\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DATA.TXT", "DATA.TXT.001"}));
}

TEST(Dialogue, MissingInputFromTheCommandLineAsksOnlyForTheInput) {
  TempDir dir;
  dir.write("IN", "abcdef\n");
  PtySession s({"MISSING", "OUT"}, dir.path());
  std::size_t seen = 0;
  ASSERT_TRUE(waitPast(s, inputPrompt, seen));
  // The series from the command line was numbered and created at once,
  // although the input could not be opened (unfinished until whole).
  EXPECT_TRUE(hasUnfinishedPiece(dir.path(), "OUT.001"));
  // A second wrong name is refused the same way, as often as it is typed.
  ASSERT_TRUE(answerAll(s, {{inputPrompt, "NOPE\r"},
                            {inputPrompt, "IN\r"},
                            {limitQuestion, "n"},
                            {countPrompt, "2\r"},
                            {pageQuestion, "n"},
                            {lineQuestion, "n"}}));
  EXPECT_EQ(s.wait().exitCode, 0);
  EXPECT_EQ(s.screen(), onScreen(title + inputPrompt + "NOPE\n" + inputPrompt +
                                 "IN\n" + limitQuestion + "N\n" + countPrompt +
                                 "2\n" + pageQuestion + "N\n" + lineQuestion +
                                 "N\n" + "Writing OUT.001\nWriting OUT.002\n"));
  EXPECT_EQ(s.stderrText(), inputNotFound + because("MISSING", noSuchFile) +
                                inputNotFound + because("NOPE", noSuchFile));
  EXPECT_EQ(dir.read("OUT.001"), "abcd");
  EXPECT_EQ(dir.read("OUT.002"), "ef\n");
}

// With standard error on the terminal too, each message stands just
// before the question it leads to.
TEST(Dialogue, ErrorsComeBeforeTheQuestionsTheyLeadTo) {
  TempDir dir;
  dir.write("IN", "hello\n");
  dir.write("PART.001", "old");
  PtySession s({"MISSING", "PART"}, dir.path(), /*mergeStderr=*/true);
  ASSERT_TRUE(answerAll(s, {{overwriteQuestion, "n"},
                            {inputPrompt, "IN\r"},
                            {seriesPrompt, "NEW\r"},
                            {limitQuestion, "\x1b"}}));
  EXPECT_EQ(s.wait().exitCode, 1);
  // Both names were declined or refused, so both are asked for.
  EXPECT_EQ(s.screen(),
            onScreen(title + inputNotFound + because("MISSING", noSuchFile) +
                     alreadyExists("PART.001") + overwriteQuestion + "N\n" +
                     inputPrompt + "IN\n" + seriesPrompt + "NEW\n" +
                     limitQuestion + "\n"));
  EXPECT_EQ(dir.read("PART.001"), "old");
  EXPECT_FALSE(dir.exists("NEW.001")) << "made empty by the failed run";
}

// The series names typed at the first series question, and the answers to
// the floppy questions they bring.
TEST(Dialogue, OnlyASeriesOnADriveBringsTheFloppyQuestions) {
  struct Case {
    std::string series;
    std::vector<Answer> answers;  // after the series name
    std::string screen;           // after the echo of the series name
    std::vector<std::string> pieces;
  };
  const std::string lineEnds = pageQuestion + "N\n" + lineQuestion + "N\n";
  const std::vector<Case> cases = {
      {"PART",
       {{limitQuestion, "s"},
        {sizePrompt, "0.005\r"},
        {pageQuestion, "n"},
        {lineQuestion, "n"}},
       limitQuestion + "S\n" + sizePrompt + "0.005\n" + lineEnds +
           "Writing PART.001\nWriting PART.002\n",
       {"PART.001", "PART.002"}},
      {"B",
       {{limitQuestion, "s"},
        {sizePrompt, "0.005\r"},
        {pageQuestion, "n"},
        {lineQuestion, "n"}},
       limitQuestion + "S\n" + sizePrompt + "0.005\n" + lineEnds +
           "Writing B.001\nWriting B.002\n",
       {"B.001", "B.002"}},
      // N: no pause and no question about sizing.
      {"B:PART",
       {{pauseQuestion, "n"},
        {limitQuestion, "s"},
        {sizePrompt, "0.005\r"},
        {pageQuestion, "n"},
        {lineQuestion, "n"}},
       pauseQuestion + "N\n" + limitQuestion + "S\n" + sizePrompt + "0.005\n" +
           lineEnds + "Writing B:PART.001\nWriting B:PART.002\n",
       {"B:/PART.001", "B:/PART.002"}},
      // Y, N: a pause before every output file, the size still asked.
      {"B:PART",
       {{pauseQuestion, "y"},
        {fitQuestion, "n"},
        {diskPause, " "},
        {limitQuestion, "s"},
        {sizePrompt, "0.005\r"},
        {pageQuestion, "n"},
        {lineQuestion, "n"},
        {diskPause, "x"}},
       pauseQuestion + "Y\n" + fitQuestion + "N\n" + pauseFor("B:PART.001") +
           pauseCleared + limitQuestion + "S\n" + sizePrompt + "0.005\n" +
           lineEnds + "Writing B:PART.001\n" + pauseFor("B:PART.002") +
           pauseCleared + "Writing B:PART.002\n" + piecesAfterPauses(2, 2),
       {"B:/PART.001", "B:/PART.002"}},
      // Y, Y: the free space of the disk is the size, so one file is
      // planned and the questions for a single file follow.
      {"B:PART",
       {{pauseQuestion, "y"},
        {fitQuestion, "y"},
        {diskPause, "\r"},
        {eofQuestion, "n"},
        {duplicatesQuestion, "n"}},
       pauseQuestion + "Y\n" + fitQuestion + "Y\n" + pauseFor("B:PART.001") +
           pauseCleared + eofQuestion + "N\n" + duplicatesQuestion + "N\n" +
           "Writing B:PART.001\n" + piecesAfterPauses(1, 1),
       {"B:/PART.001"}},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const Answer& a : c.answers) {
      keys += a.keys;
    }
    SCOPED_TRACE("series " + c.series + ", then the keys " + keys);
    TempDir dir;
    makeDrive(dir, 'B');
    dir.write("IN", "abcdefg\n");
    std::vector<Answer> answers = {{inputPrompt, "IN\r"},
                                   {seriesPrompt, c.series + "\r"}};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    const Ran r = converse({}, dir, answers);
    EXPECT_EQ(r.ended.exitCode, 0);
    EXPECT_EQ(r.screen, onScreen(title + inputPrompt + "IN\n" + seriesPrompt +
                                 c.series + "\n" + c.screen));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(joined(dir, c.pieces), "abcdefg\n");
  }
}

// An empty series answer takes the input name up to the first '.' of its
// last part; a drive in it brings the floppy questions.
TEST(Dialogue, ASeriesTakenFromAnInputOnADriveBringsTheFloppyQuestions) {
  struct Case {
    std::string input;  // as typed
    std::string path;   // where it is
    std::string piece;  // what is created, on the drive's directory
    std::string progress;
  };
  const std::vector<Case> cases = {
      {"A:REPORT.TXT", "A:/REPORT.TXT", "A:/REPORT.TXT.001",
       "A:REPORT.TXT.001"},
      {"C:\\WORK.1\\DATA.TXT", "C:/WORK.1/DATA.TXT", "C:/WORK.1/DATA.TXT.001",
       "C:\\WORK.1\\DATA.TXT.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    makeDrive(dir, c.input[0]);
    if (c.input[0] == 'C') {
      ASSERT_EQ(mkdir(dir.file("C:/WORK.1").c_str(), 0700), 0);
    }
    dir.write(c.path, "hello\n");
    const Ran r = converse({}, dir,
                           {{inputPrompt, c.input + "\r"},
                            {seriesPrompt, "\r"},
                            {pauseQuestion, "n"},
                            {limitQuestion, "s"},
                            {sizePrompt, "1\r"},
                            {eofQuestion, "n"},
                            {duplicatesQuestion, "n"}});
    EXPECT_EQ(r.ended.exitCode, 0);
    EXPECT_EQ(r.screen, onScreen(title + inputPrompt + c.input + "\n" +
                                 seriesPrompt + "\n" + pauseQuestion + "N\n" +
                                 limitQuestion + "S\n" + sizePrompt + "1\n" +
                                 eofQuestion + "N\n" + duplicatesQuestion +
                                 "N\n" + "Writing " + c.progress + "\n"));
    EXPECT_EQ(dir.read(c.piece), "hello\n");
  }
}

// /F on the command line turns pausing and sizing on; the answers to the
// floppy questions can only turn sizing off, and any option argument
// keeps the closing questions away.
TEST(Dialogue, TheFloppyAnswersBuildOnSlashF) {
  struct Case {
    std::string series;
    std::vector<Answer> answers;  // after the series name
    int status;
    std::string screen;  // after the echo of the series name
    std::string err;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      // N changes nothing: the pause and the size of the disk stay.
      {"B:PART",
       {{pauseQuestion, "n"}, {diskPause, " "}},
       0,
       pauseQuestion + "N\n" + pauseFor("B:PART.001") + pauseCleared +
           "Writing B:PART.001\n" + piecesAfterPauses(1, 1),
       "",
       {"B:/PART.001"}},
      // Y, N: still a pause before each file, but the size is asked.
      {"B:PART",
       {{pauseQuestion, "y"},
        {fitQuestion, "n"},
        {diskPause, " "},
        {limitQuestion, "s"},
        {sizePrompt, "0.005\r"},
        {diskPause, " "}},
       0,
       pauseQuestion + "Y\n" + fitQuestion + "N\n" + pauseFor("B:PART.001") +
           pauseCleared + limitQuestion + "S\n" + sizePrompt + "0.005\n" +
           "Writing B:PART.001\n" + pauseFor("B:PART.002") + pauseCleared +
           "Writing B:PART.002\n" + piecesAfterPauses(2, 2),
       "",
       {"B:/PART.001", "B:/PART.002"}},
      // A pause needs a drive: nothing is created.
      {"PART", {}, 1, "", writeFailed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("series " + c.series);
    TempDir dir;
    makeDrive(dir, 'B');
    dir.write("IN", "abcdefg\n");
    std::vector<Answer> answers = {{seriesPrompt, c.series + "\r"}};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    const Ran r = converse({"IN", "/F"}, dir, answers);
    EXPECT_EQ(r.ended.exitCode, c.status);
    EXPECT_EQ(r.screen,
              onScreen(title + seriesPrompt + c.series + "\n" + c.screen));
    EXPECT_EQ(r.err, c.err);
    if (c.pieces.empty()) {
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"B:", "IN"}));
      EXPECT_EQ(listOf(dir, "B:"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(joined(dir, c.pieces), "abcdefg\n");
    }
  }
}

TEST(Dialogue, DecliningTheFirstOutputFileAsksTheSeriesAgainWithoutFloppies) {
  TempDir dir;
  makeDrive(dir, 'B');
  dir.write("IN", "hello\n");
  dir.write("PART.001", "old");
  const Ran r = converse({}, dir,
                         {{inputPrompt, "IN\r"},
                          {seriesPrompt, "PART\r"},
                          {overwriteQuestion, "n"},
                          {seriesPrompt, "B:NEW\r"},
                          {limitQuestion, "s"},
                          {sizePrompt, "1\r"},
                          {eofQuestion, "n"},
                          {duplicatesQuestion, "n"}});
  EXPECT_EQ(r.ended.exitCode, 0);
  // No output file had been made yet, so the new series starts at 001.
  EXPECT_EQ(
      r.screen,
      onScreen(title + inputPrompt + "IN\n" + seriesPrompt + "PART\n" +
               overwriteQuestion + "N\n" + seriesPrompt + "B:NEW\n" +
               limitQuestion + "S\n" + sizePrompt + "1\n" + eofQuestion +
               "N\n" + duplicatesQuestion + "N\n" + "Writing B:NEW.001\n"));
  EXPECT_EQ(r.err, alreadyExists("PART.001"));
  EXPECT_EQ(dir.read("PART.001"), "old");
  EXPECT_EQ(dir.read("B:/NEW.001"), "hello\n");
}

// 2500 bytes in pieces of 1000; PART.002 is there already and kept.
class LaterOutputDeclined : public ::testing::Test {
 protected:
  void SetUp() override {
    makeDrive(dir, 'B');
    input = numberedLines(2500, 50);
    dir.write("IN", input);
    dir.write("PART.002", "keep");
  }
  Ran run(const std::vector<Answer>& more) {
    std::vector<Answer> answers = {{overwriteQuestion, "n"}};
    answers.insert(answers.end(), more.begin(), more.end());
    return converse({"IN", "PART", "/S1"}, dir, answers);
  }
  const std::string start =
      title + "Writing PART.001\n" + overwriteQuestion + "N\n" + seriesPrompt;
  TempDir dir;
  std::string input;
};

TEST_F(LaterOutputDeclined, ADriveInTheNewSeriesBringsTheFloppyQuestions) {
  const Ran r = run({{seriesPrompt, "B:NEW\r"},
                     {pauseQuestion, "y"},
                     {fitQuestion, "n"},
                     {diskPause, " "},
                     {diskPause, " "}});
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(
      r.screen,
      onScreen(start + "B:NEW\n" + pauseQuestion + "Y\n" + fitQuestion + "N\n" +
               pauseFor("B:NEW.002") + pauseCleared + "Writing B:NEW.002\n" +
               pauseFor("B:NEW.003") + pauseCleared + "Writing B:NEW.003\n" +
               piecesAfterPauses(3, 2)));
  EXPECT_EQ(r.err, alreadyExists("PART.002"));
  // The waiting second piece went into the new series, numbered on.
  EXPECT_EQ(dir.read("PART.001"), input.substr(0, 1000));
  EXPECT_EQ(dir.read("PART.002"), "keep");
  EXPECT_EQ(dir.read("B:/NEW.002"), input.substr(1000, 1000));
  EXPECT_EQ(dir.read("B:/NEW.003"), input.substr(2000));
  EXPECT_FALSE(dir.exists("B:/NEW.001"));
}

// Sizing turned on in the middle of the run takes effect at once: the
// waiting piece and the rest of the input fit on the new disk.
TEST_F(LaterOutputDeclined, SizingToTheDiskAnsweredNowSizesTheWaitingPiece) {
  const Ran r = run({{seriesPrompt, "B:NEW\r"},
                     {pauseQuestion, "y"},
                     {fitQuestion, "y"},
                     {diskPause, " "}});
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.screen,
            onScreen(start + "B:NEW\n" + pauseQuestion + "Y\n" + fitQuestion +
                     "Y\n" + pauseFor("B:NEW.002") + pauseCleared +
                     "Writing B:NEW.002\n" + piecesAfterPauses(2, 1)));
  EXPECT_EQ(dir.read("PART.001"), input.substr(0, 1000));
  EXPECT_EQ(dir.read("B:/NEW.002"), input.substr(1000));
  EXPECT_EQ(listOf(dir, "B:"), std::vector<std::string>{"NEW.002"});
}

TEST_F(LaterOutputDeclined, AnEmptySeriesEndsTheRunAndKeepsWhatWasWritten) {
  const Ran r = run({{seriesPrompt, "\r"}});
  EXPECT_EQ(r.ended.exitCode, 1);
  EXPECT_EQ(r.screen, onScreen(start + "\n"));
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"B:", "IN", "PART.001", "PART.002"}));
  EXPECT_EQ(dir.read("PART.001"), input.substr(0, 1000));
  EXPECT_EQ(dir.read("PART.002"), "keep");
}

TEST_F(LaterOutputDeclined, DecliningAgainAsksOnceMoreAndTheRunGoesOn) {
  dir.write("NEW.002", "also kept");
  const Ran r = run({{seriesPrompt, "NEW\r"},
                     {overwriteQuestion, "n"},
                     {seriesPrompt, "OTHER\r"}});
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.screen, onScreen(start + "NEW\n" + overwriteQuestion + "N\n" +
                               seriesPrompt + "OTHER\n" +
                               "Writing OTHER.002\nWriting OTHER.003\n"));
  EXPECT_EQ(r.err, alreadyExists("PART.002") + alreadyExists("NEW.002"));
  EXPECT_EQ(dir.read("NEW.002"), "also kept");
  EXPECT_EQ(dir.read("OTHER.002"), input.substr(1000, 1000));
  EXPECT_EQ(dir.read("OTHER.003"), input.substr(2000));
}

// FENWIX BIG.LOG A:PART /S360/L with a million bytes of lines: nothing is
// asked, and each piece ends on the last line end at or before the next
// multiple of 360000 bytes, because the room a piece leaves is carried on.
TEST(Dialogue, TheTypicalRunAsksNothingAndKeepsThePiecesInStep) {
  TempDir dir;
  makeDrive(dir, 'A');
  // Lines of 61 bytes: without the carry the second piece would end one
  // line earlier and the third would be longer.
  const std::string input = numberedLines(1000000, 61);
  dir.write("BIG.LOG", input);
  PtySession s({"BIG.LOG", "A:PART", "/S360/L"}, dir.path());
  EXPECT_EQ(s.wait().exitCode, 0);
  EXPECT_EQ(s.screen(),
            onScreen(title + "Writing A:PART.001\nWriting A:PART.002\n"
                             "Writing A:PART.003\n"));
  EXPECT_EQ(s.stderrText(), "");
  const std::vector<std::string> names = {"A:/PART.001", "A:/PART.002",
                                          "A:/PART.003"};
  EXPECT_EQ(dir.read(names[0]).size(), 359961u);
  EXPECT_EQ(dir.read(names[1]).size(), 360022u);
  EXPECT_EQ(dir.read(names[2]).size(), 280017u);
  std::size_t end = 0;
  for (std::size_t k = 1; k <= 2; ++k) {
    const std::size_t cut = input.rfind('\n', k * 360000) + 1;
    EXPECT_EQ(end + dir.read(names[k - 1]).size(), cut) << names[k - 1];
    end = cut;
  }
  EXPECT_EQ(joined(dir, names), input);
}

TEST(Dialogue, AFullRunWithNoArgumentsSplitsOnLineEnds) {
  TempDir dir;
  dir.write("IN", lineInput);
  // Both backspace keys rub out, and at the start of a line do nothing.
  // Sizes that give no bytes are asked for again on the next line, without
  // the prompt; letters are not taken there. A question takes nothing but
  // its two letters.
  const Ran r = converse({}, dir,
                         {{inputPrompt, "IN\r"},
                          {seriesPrompt, "\x7fPAX\bRT\r"},
                          {limitQuestion, "y7 \r\x7fs"},
                          {sizePrompt, "0\r"},
                          {"0\n", "\r"},
                          {"\n",
                           "0.0x2\x7f"
                           "1\r"},
                          {pageQuestion, "n"},
                          {lineQuestion, "y"}});
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(
      r.screen,
      onScreen(title + inputPrompt + "IN\n" + seriesPrompt + "PAX\b \bRT\n" +
               limitQuestion + "S\n" + sizePrompt + "0\n\n0.02\b \b1\n" +
               pageQuestion + "N\n" + lineQuestion + "Y\n" +
               "Writing PART.001\nWriting PART.002\nWriting PART.003\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
  EXPECT_EQ(dir.read("PART.002"), "cc\ndddddd\n");
  EXPECT_EQ(dir.read("PART.003"), "ee\n");
}

TEST(Dialogue, OverwritingDeletesTheOldFileAndCreatesItAnew) {
  TempDir dir;
  const std::string input = "0123456789abcdefghijABCDEFGHIJ";
  dir.write("IN", input);
  dir.write("PART.001", "old first");
  dir.write("PART.002", "old second");
  const Ran r = converse({"IN", "PART", "/N3"}, dir,
                         {{overwriteQuestion, "y"},
                          {"Writing PART.001", ""},
                          {overwriteQuestion, "Y"}});
  EXPECT_EQ(r.ended.exitCode, 0);
  EXPECT_EQ(r.screen, onScreen(title + overwriteQuestion + "Y\n" +
                               "PART.001 has been deleted\nWriting PART.001\n" +
                               overwriteQuestion + "Y\n" +
                               "PART.002 has been deleted\nWriting PART.002\n" +
                               "Writing PART.003\n"));
  EXPECT_EQ(r.err, alreadyExists("PART.001") + alreadyExists("PART.002"));
  EXPECT_EQ(dir.read("PART.001"), "0123456789");
  EXPECT_EQ(dir.read("PART.002"), "abcdefghij");
  EXPECT_EQ(dir.read("PART.003"), "ABCDEFGHIJ");
}

// Escape, and Ctrl-D on the terminal, wherever the program waits: status 1
// at once, the line ended and nothing else on the screen (a raw escape byte
// would eat the first character of the shell's prompt), and every file as
// it was when the key came.
TEST(Dialogue, EscapeAndCtrlDEndTheRunAtEveryKindOfWait) {
  using Files = std::map<std::string, std::string>;
  const std::string thirty = "0123456789abcdefghijABCDEFGHIJ";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    Files before;                 // besides IN
    std::vector<Answer> answers;  // the last one's keys are the escape
    std::string screen;
    Files after;  // every file besides IN, "B:/" for those on drive B
  };
  const std::vector<Case> cases = {
      {"input name",
       {},
       {},
       {{inputPrompt, "IN"}, {"IN", "\x1b"}},
       title + inputPrompt + "IN\n",
       {}},
      {"series name",
       {},
       {},
       {{inputPrompt, "IN\r"}, {seriesPrompt, "PA"}, {"PA", "\x1b"}},
       title + inputPrompt + "IN\n" + seriesPrompt + "PA\n",
       {}},
      {"size entry",
       {"IN", "PART"},
       {},
       {{limitQuestion, "s"}, {sizePrompt, "1"}, {"1", "\x1b"}},
       title + limitQuestion + "S\n" + sizePrompt + "1\n",
       {}},  // the first piece, made and left empty, is removed
      {"limit question",
       {"IN", "PART"},
       {},
       {{limitQuestion, "\x1b"}},
       title + limitQuestion + "\n",
       {}},
      {"floppy question",
       {},
       {},
       {{inputPrompt, "IN\r"},
        {seriesPrompt, "B:PART\r"},
        {pauseQuestion, "\x1b"}},
       title + inputPrompt + "IN\n" + seriesPrompt + "B:PART\n" +
           pauseQuestion + "\n",
       {}},
      {"overwrite of the first file",
       {"IN", "PART"},
       {{"PART.001", "old"}},
       {{overwriteQuestion, "\x1b"}},
       title + overwriteQuestion + "\n",
       {{"PART.001", "old"}}},
      {"overwrite of a later file",
       {"IN", "PART", "/N3"},
       {{"PART.002", "keep"}},
       {{overwriteQuestion, "\x1b"}},
       title + "Writing PART.001\n" + overwriteQuestion + "\n",
       {{"PART.001", "0123456789"}, {"PART.002", "keep"}}},
      {"series asked again",
       {"IN", "PART", "/N3"},
       {{"PART.002", "keep"}},
       {{overwriteQuestion, "n"}, {seriesPrompt, "\x1b"}},
       title + "Writing PART.001\n" + overwriteQuestion + "N\n" + seriesPrompt +
           "\n",
       {{"PART.001", "0123456789"}, {"PART.002", "keep"}}},
      {"disk pause before a later file",
       {"IN", "B:PART", "/F", "/N3"},
       {},
       {{diskPause, " "}, {diskPause, "\x1b"}},
       title + pauseFor("B:PART.001") + pauseCleared + "Writing B:PART.001\n" +
           pauseFor("B:PART.002") + "\n",
       {{"B:/PART.001", "0123456789"}}},
  };
  for (const Case& c : cases) {
    for (const std::string key : {"\x1b", "\x04"}) {
      SCOPED_TRACE((key == "\x1b" ? "escape at the " : "Ctrl-D at the ") +
                   c.what);
      std::vector<Answer> answers = c.answers;
      answers.back().keys = key;
      TempDir dir;
      makeDrive(dir, 'B');
      dir.write("IN", thirty);
      for (const auto& [name, bytes] : c.before) {
        dir.write(name, bytes);
      }
      PtySession s(c.args, dir.path());
      EXPECT_TRUE(answerAll(s, answers));
      EXPECT_EQ(s.wait().exitCode, 1);
      EXPECT_EQ(s.screen(), onScreen(c.screen));
      EXPECT_EQ(s.stderrText().find("Error"), std::string::npos);
      Files found;
      for (const std::string& name : dir.list()) {
        if (name != "IN" && name != "B:") {
          found[name] = dir.read(name);
        }
      }
      for (const std::string& name : listOf(dir, "B:")) {
        found["B:/" + name] = dir.read("B:/" + name);
      }
      EXPECT_EQ(found, c.after);
      EXPECT_EQ(dir.read("IN"), thirty);
    }
  }
}

// Keys typed ahead stay queued through the mode changes of every key read
// and reach the questions in order.
TEST(TypedAhead, KeysSentBeforeTheFirstPromptAnswerTheWholeDialogue) {
  TempDir dir;
  dir.write("IN", lineInput);
  PtySession s({}, dir.path());
  // The program may not have started yet: the terminal is still in line
  // mode and echoes these keys itself, so only the order of the program's
  // own texts is checked below.
  s.send("IN\rPART\rs0.01\rny");
  EXPECT_EQ(s.wait().exitCode, 0);
  std::size_t at = 0;
  for (const std::string& text :
       {title, inputPrompt, seriesPrompt, limitQuestion, sizePrompt,
        pageQuestion + "N\n", lineQuestion + "Y\n",
        std::string(
            "Writing PART.001\nWriting PART.002\nWriting PART.003\n")}) {
    const std::size_t found = s.screen().find(onScreen(text), at);
    ASSERT_NE(found, std::string::npos) << text << " in\n" << s.screen();
    at = found + text.size();
  }
  EXPECT_EQ(s.stderrText(), "");
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
  EXPECT_EQ(dir.read("PART.002"), "cc\ndddddd\n");
  EXPECT_EQ(dir.read("PART.003"), "ee\n");
}

TEST(TypedAhead, KeysSentWhileTheFirstKeyIsAwaitedGiveTheSameScreen) {
  TempDir dir;
  dir.write("IN", lineInput);
  PtySession s({}, dir.path());
  // Sent while the program waits in raw mode, the keys are not echoed by
  // the terminal; a backspace and a refused letter are among them.
  ASSERT_TRUE(answerAll(s, {{inputPrompt, "INX\x7f\rPART\rsq0.01\rxny"}}));
  EXPECT_EQ(s.wait().exitCode, 0);
  EXPECT_EQ(s.screen(),
            onScreen(title + inputPrompt + "INX\b \b\n" + seriesPrompt +
                     "PART\n" + limitQuestion + "S\n" + sizePrompt + "0.01\n" +
                     pageQuestion + "N\n" + lineQuestion + "Y\n" +
                     "Writing PART.001\nWriting PART.002\nWriting PART.003\n"));
  EXPECT_EQ(dir.read("PART.001"), "aaa\nbbbb\n");
  EXPECT_EQ(dir.read("PART.003"), "ee\n");
}

}  // namespace
}  // namespace fenwix::testing
