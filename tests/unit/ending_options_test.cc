// The closing questions: which are asked, and which flag each answer sets.
#include <gtest/gtest.h>

#include <string>

#include "run/run_job.h"
#include "run/split_job.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

struct Case {
  const char* what;
  std::int16_t fileCount;
  std::uint8_t batch;
  std::uint8_t optionArgs;
  std::string keys;
  std::string out;
  // stopAtEof, trimDuplicates, pageEnd, lineEnd
  int eof, dup, page, line;
};

TEST(EndingOptions, OneFileAsksEofThenDuplicatesOtherwisePageThenLine) {
  const Case cases[] = {
      {"one file, Y", 1, 0, 0, "y", eofQuestion + "Y\n", 1, 0, 0, 0},
      {"one file, N then Y", 1, 0, 0, "nY",
       eofQuestion + "N\n" + duplicatesQuestion + "Y\n", 0, 1, 0, 0},
      {"one file, N then N", 1, 0, 0, "NN",
       eofQuestion + "N\n" + duplicatesQuestion + "N\n", 0, 0, 0, 0},
      {"three files, Y", 3, 0, 0, "Y", pageQuestion + "Y\n", 0, 0, 1, 0},
      {"three files, N then Y", 3, 0, 0, "ny",
       pageQuestion + "N\n" + lineQuestion + "Y\n", 0, 0, 0, 1},
      {"three files, N then N", 3, 0, 0, "nn",
       pageQuestion + "N\n" + lineQuestion + "N\n", 0, 0, 0, 0},
      {"no files planned", 0, 0, 0, "Y", pageQuestion + "Y\n", 0, 0, 1, 0},
      {"32767 files", 32767, 0, 0, "Y", pageQuestion + "Y\n", 0, 0, 1, 0},
      {"batch", 1, 1, 0, "YY", "", 0, 0, 0, 0},
      {"batch, three files", 3, 1, 0, "YY", "", 0, 0, 0, 0},
      {"an option argument", 1, 0, 1, "YY", "", 0, 0, 0, 0},
      {"255 option arguments", 3, 0, 255, "YY", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SplitJob job;
    job.fileCount = c.fileCount;
    job.batch = c.batch;
    job.optionArgs = c.optionArgs;
    FakePlatform os;
    os.keys = c.keys;
    EXPECT_EQ(run([&] { askEndingOptions(job, os); }), -1);
    EXPECT_EQ(os.out, c.out);
    EXPECT_EQ(job.stopAtEof, c.eof);
    EXPECT_EQ(job.trimDuplicates, c.dup);
    EXPECT_EQ(job.pageEnd, c.page);
    EXPECT_EQ(job.lineEnd, c.line);
    if (c.out.empty()) {
      EXPECT_EQ(os.keysRead, 0);
    }
  }
}

TEST(EndingOptions, OptionsAlreadySetStayWhenNothingIsAsked) {
  SplitJob job;
  job.optionArgs = 1;
  job.fileCount = 3;
  job.lineEnd = 1;
  job.trimDuplicates = 1;
  FakePlatform os;
  askEndingOptions(job, os);
  EXPECT_EQ(job.lineEnd, 1);
  EXPECT_EQ(job.trimDuplicates, 1);
  EXPECT_EQ(job.pageEnd, 0);
  EXPECT_EQ(job.stopAtEof, 0);
}

TEST(EndingOptions, EscapeEndsTheRun) {
  SplitJob job;
  job.fileCount = 2;
  FakePlatform os;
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
    os.keys =
        "S"
        "10\r"
        "nY";
    EXPECT_EQ(os.runProgram({"IN", "OUT"}), 0);
    EXPECT_NE(os.out.find(eofQuestion + "N\n" + duplicatesQuestion + "Y\n"),
              std::string::npos)
        << os.out;
    EXPECT_EQ(os.out.find(pageQuestion), std::string::npos);
    EXPECT_EQ(os.out.rfind(title, 0), 0u);
  }
  {
    FakePlatform os;
    os.files["IN"] = "hello\n";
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
    EXPECT_EQ(os.keysRead, 0) << os.out;
  }
}

}  // namespace
}  // namespace fenwix::testing
