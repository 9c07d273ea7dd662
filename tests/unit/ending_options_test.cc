// The closing questions: which are asked, and which flag each answer sets.
#include <gtest/gtest.h>

#include <string>

#include "console/ending_questions.h"
#include "job/split_job.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// The flags the answers set.
struct Flags {
  // All false by default, so a row names just the flag its answers set and the others are checked
  // to stay clear.
  bool stopAtEof = false;
  bool trimDuplicates = false;
  bool pageEnd = false;
  bool lineEnd = false;
};

// What the run has settled before the questions.
struct Settings {
  std::int16_t fileCount = 0;
  bool batch = false;
  std::uint8_t optionArgs = 0;
};

struct Case {
  const char* what;
  Settings given;
  // Keys waiting to be read; the rows that ask nothing still supply some, to show that they are
  // left alone.
  std::string keys;
  std::string out;
  Flags set;
};

// Only a file count of exactly 1 leads to the end-of-file pair; 0 and 32767 both get the page
// question. A Y ends the questions, so the second of a pair appears only after N.
TEST(EndingOptions, OneFileAsksEofThenDuplicatesOtherwisePageThenLine) {
  // Answers are echoed in upper case whichever case was typed, hence "N\n" here also for the rows
  // that type "n".
  const std::string eofNo = eofQuestion + "N\n" + duplicatesQuestion;
  const std::string pageNo = pageQuestion + "N\n" + lineQuestion;
  const Case cases[] = {
      {"one file, Y",
       {.fileCount = 1},
       "y",
       eofQuestion + "Y\n",
       {.stopAtEof = true}},
      {"one file, N then Y",
       {.fileCount = 1},
       "nY",
       eofNo + "Y\n",
       {.trimDuplicates = true}},
      {"one file, N then N", {.fileCount = 1}, "NN", eofNo + "N\n", {}},
      {"three files, Y",
       {.fileCount = 3},
       "Y",
       pageQuestion + "Y\n",
       {.pageEnd = true}},
      {"three files, N then Y",
       {.fileCount = 3},
       "ny",
       pageNo + "Y\n",
       {.lineEnd = true}},
      {"three files, N then N", {.fileCount = 3}, "nn", pageNo + "N\n", {}},
      {"no files planned", {}, "Y", pageQuestion + "Y\n", {.pageEnd = true}},
      {"32767 files",
       {.fileCount = 32767},
       "Y",
       pageQuestion + "Y\n",
       {.pageEnd = true}},
      {"batch", {.fileCount = 1, .batch = true}, "YY", "", {}},
      {"batch, three files", {.fileCount = 3, .batch = true}, "YY", "", {}},
      {"an option argument", {.fileCount = 1, .optionArgs = 1}, "YY", "", {}},
      {"255 option arguments",
       {.fileCount = 3, .optionArgs = 255},
       "YY",
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SplitJob job;
    job.fileCount = c.given.fileCount;
    job.batch = c.given.batch;
    job.optionArgs = c.given.optionArgs;
    FakePlatform os;
    os.keys = c.keys;
    // run gives -1 when the call returns normally, and the exit status, such as 1 after Escape,
    // when the run is ended inside it.
    EXPECT_EQ(run([&] { askEndingOptions(job, os); }), -1);
    EXPECT_EQ(os.out, c.out);
    EXPECT_EQ(job.stopAtEof, c.set.stopAtEof);
    EXPECT_EQ(job.trimDuplicates, c.set.trimDuplicates);
    EXPECT_EQ(job.pageEnd, c.set.pageEnd);
    EXPECT_EQ(job.lineEnd, c.set.lineEnd);
    // Empty output alone would not show a key swallowed silently, so the count of keys read is
    // checked as well.
    if (c.out.empty()) {
      EXPECT_EQ(os.keysRead, 0);
    }
  }
}

// The two flags set beforehand belong to different question pairs, so neither pair may clear its
// flags when the questions are skipped.
TEST(EndingOptions, OptionsAlreadySetStayWhenNothingIsAsked) {
  SplitJob job;
  job.optionArgs = 1;
  job.fileCount = 3;
  job.lineEnd = true;
  job.trimDuplicates = true;
  FakePlatform os;
  askEndingOptions(job, os);
  EXPECT_TRUE(job.lineEnd);
  EXPECT_TRUE(job.trimDuplicates);
  EXPECT_FALSE(job.pageEnd);
  EXPECT_FALSE(job.stopAtEof);
}

TEST(EndingOptions, EscapeEndsTheRun) {
  SplitJob job;
  job.fileCount = 2;
  FakePlatform os;
  // The "n" moves on from the page question, so Escape arrives at the second question and not the
  // first.
  os.keys = "n\x1b";
  EXPECT_EQ(run([&] { askEndingOptions(job, os); }), 1);
  EXPECT_EQ(os.out, pageQuestion + "N\n" + lineQuestion + "\x1b\n");
}

// In the whole run, the questions come after planning; a bare "/" stops
// them, and with one planned file the end-of-file pair is asked.
TEST(EndingOptions, InTheWholeRun) {
  {
    FakePlatform os;
    os.files["IN"] = "hello\n";
    // The first four keys, "S10" and Enter, serve the planning and leave one planned file; "nY"
    // then answers the end-of-file pair.
    os.keys =
        "S"
        "10\r"
        "nY";
    EXPECT_EQ(os.runProgram({"IN", "OUT"}), 0);
    EXPECT_NE(os.out.find(eofQuestion + "N\n" + duplicatesQuestion + "Y\n"),
              std::string::npos)
        << os.out;
    EXPECT_EQ(os.out.find(pageQuestion), std::string::npos);
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with the title.
    EXPECT_EQ(os.out.rfind(title, 0), 0u);
  }
  {
    FakePlatform os;
    os.files["IN"] = "hello\n";
    // Holds nothing beyond the planning keys, since the bare "/" leaves no closing question to
    // answer.
    os.keys =
        "S"
        "10\r";
    EXPECT_EQ(os.runProgram({"IN", "OUT", "/"}), 0);
    EXPECT_EQ(os.out.find("EOF"), std::string::npos) << os.out;
    EXPECT_EQ(os.out.find("boundary"), std::string::npos) << os.out;
    EXPECT_EQ(os.files["OUT.001"], "hello\n");
  }
  {
    FakePlatform os;
    os.files["IN"] = "hello\n";
    EXPECT_EQ(os.runProgram({"IN", "OUT", "/N3"}), 0);
    // With the option given as an argument neither the planning nor the ending reads a key.
    EXPECT_EQ(os.keysRead, 0) << os.out;
  }
}

}  // namespace
}  // namespace fenwix::testing
