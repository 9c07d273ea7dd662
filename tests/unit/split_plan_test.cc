#include "split/split_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/limit_question.h"
#include "split/series_files.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

struct Planned {
  int status = -1;
  std::int64_t maxSize = 0;
  std::int16_t fileCount = 0;
  std::string out;
  std::string err;
  std::string firstByteAfter;  // what a read from the input gives next
};

struct Input {
  bool stream = false;
  bool batch = false;
};

Planned plan(std::int64_t length, std::int64_t maxSize, std::int16_t fileCount,
             const std::string& keys = "", Input kind = {}) {
  FakePlatform os;
  std::string input(static_cast<std::size_t>(length), 'b');
  if (length > 0) {
    input[0] = 'a';
  }
  os.files["IN"] = input;
  if (kind.stream) {
    os.streams.insert("IN");
  }
  os.keys = keys;
  SplitJob job;
  std::strcpy(job.inputName, "IN");
  openInput(job, os);
  job.maxSize = maxSize;
  job.fileCount = fileCount;
  job.batch = kind.batch;
  Planned p;
  // As the run does: the limit question, then the plan.
  p.status = run([&] {
    askLimit(job, os);
    planSplit(job, os);
  });
  p.maxSize = job.maxSize;
  p.fileCount = job.fileCount;
  p.out = os.out;
  p.err = os.err;
  char first = 0;
  if (os.readFile(job.input, &first, 1) == 1) {
    p.firstByteAfter.assign(1, first);
  }
  return p;
}

TEST(SplitPlan, WorksOutTheOtherNumber) {
  struct Case {
    std::int64_t length;
    std::int64_t maxSize;
    std::int16_t fileCount;
    std::int64_t plannedSize;
    std::int16_t plannedCount;
  };
  const Case cases[] = {
      {1000000, 360000, 0, 360000, 3},
      {720000, 360000, 0, 360000, 2},
      {1000000, 0, 3, 333334, 3},
      {10, 0, 6, 2, 6},
      {5, 0, 20, 1, 20},
      {999999, 0, 3, 333333, 3},
      // A size wins over a count given as well.
      {1000000, 100000, 3, 100000, 10},
      {250000, 100000, 3, 100000, 3},
      // An empty input: no count for a size, no size for a count.
      {0, 360000, 0, 360000, 0},
      {0, 0, 3, 0, 3},
      // Only the low 16 bits of a count are kept.
      {65537, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const Planned p = plan(c.length, c.maxSize, c.fileCount);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.maxSize, c.plannedSize) << c.length;
    EXPECT_EQ(p.fileCount, c.plannedCount) << c.length;
    EXPECT_EQ(p.out, "") << c.length;
    EXPECT_EQ(p.firstByteAfter, c.length > 0 ? "a" : "") << c.length;
  }
}

TEST(SplitPlan, LimitQuestion) {
  struct Case {
    const char* keys;
    std::int64_t maxSize;
    std::int16_t fileCount;
    std::string out;
  };
  const Case cases[] = {
      {"s1.44\r", 1440, 695, limitQuestion + "S\n" + sizePrompt + "1.44\n"},
      {"yxs2\r", 2000, 500, limitQuestion + "S\n" + sizePrompt + "2\n"},
      // The prompt is written once; further entries start on new lines.
      {"s0\r\r.\r0.0001\r2\r", 2000, 500,
       limitQuestion + "S\n" + sizePrompt + "0\n\n.\n0.0001\n2\n"},
      {"n3.5\r", 333334, 3, limitQuestion + "N\n" + countPrompt + "3.5\n"},
      {"n0\r\r4\r", 250000, 4,
       limitQuestion + "N\n" + countPrompt + "0\n\n4\n"},
      // Only the low 16 bits of a count entry count; one that gives no
      // positive count is asked for again like 0.
      {"n65537\r", 1000000, 1, limitQuestion + "N\n" + countPrompt + "65537\n"},
      {"n40000\r5\r", 200000, 5,
       limitQuestion + "N\n" + countPrompt + "40000\n5\n"},
      // A unit as on the command line, echoed as typed; an entry that is
      // not one size whole is asked for again.
      {"s250k\r", 250000, 4, limitQuestion + "S\n" + sizePrompt + "250k\n"},
      {"s0.5MiB\r", 524288, 2, limitQuestion + "S\n" + sizePrompt + "0.5MiB\n"},
      {"s1.5.7\r10MK\rM\r1.5\r", 1500, 667,
       limitQuestion + "S\n" + sizePrompt + "1.5.7\n10MK\nM\n1.5\n"},
      {"s1GB\r", 1000000000, 1, limitQuestion + "S\n" + sizePrompt + "1GB\n"},
      // Nine characters end the entry by themselves.
      {"s123456789", 123456789000, 1,
       limitQuestion + "S\n" + sizePrompt + "123456789\n"},
  };
  for (const Case& c : cases) {
    const Planned p = plan(1000000, 0, 0, c.keys);
    EXPECT_EQ(p.status, -1) << c.keys;
    EXPECT_EQ(p.maxSize, c.maxSize) << c.keys;
    EXPECT_EQ(p.fileCount, c.fileCount) << c.keys;
    EXPECT_EQ(p.out, c.out) << c.keys;
    EXPECT_EQ(p.firstByteAfter, "a") << c.keys;
  }
}

TEST(SplitPlan, EscapeAtTheQuestionOrAnEntryEndsTheRun) {
  for (const char* keys : {"\x1b", "s1\x1b", "n\x1b"}) {
    EXPECT_EQ(plan(100, 0, 0, keys).status, 1) << keys;
  }
}

TEST(SplitPlan, NoQuestionWhenALimitIsSet) {
  EXPECT_EQ(plan(100, 10, 0, "s5\r").out, "");
  EXPECT_EQ(plan(100, 0, 2, "s5\r").out, "");
}

// A stream has no length: it is planned by a size only, as more than one
// piece. A number of files for it, from the command line without a size or
// chosen at the question, is refused and the question comes (again); in
// batch mode the run ends there with the syntax text.
TEST(SplitPlan, AStreamTakesASizeOnly) {
  struct Case {
    std::int64_t maxSize;
    std::int16_t fileCount;
    const char* keys;
    bool batch;
    int status;
    std::int64_t plannedSize;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {1000, 0, "", false, -1, 1000, "", ""},
      {1000, 3, "", false, -1, 1000, "", ""},
      {1000, 3, "", true, -1, 1000, "", ""},
      {0, 3, "s2\r", false, -1, 2000,
       limitQuestion + "S\n" + sizePrompt + "2\n", countNeedsLength},
      {0, 0, "nns1\r", false, -1, 1000,
       limitQuestion + "N\n" + limitQuestion + "N\n" + limitQuestion + "S\n" +
           sizePrompt + "1\n",
       countNeedsLength + countNeedsLength},
      {0, 3, "s2\r", true, 1, 0, "", countNeedsLength + syntax},
      // In batch mode the question comes only after a disk without room.
      {0, 0, "n", true, 1, 0, limitQuestion + "N\n", countNeedsLength + syntax},
  };
  for (const Case& c : cases) {
    const Planned p =
        plan(500, c.maxSize, c.fileCount, c.keys, {true, c.batch});
    SCOPED_TRACE(std::string(c.keys) + (c.batch ? " batch" : ""));
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.err, c.err);
    if (c.status == -1) {
      EXPECT_EQ(p.maxSize, c.plannedSize);
      EXPECT_EQ(p.fileCount, streamFileCount);
      EXPECT_EQ(p.firstByteAfter, "a");  // read from where it stood
    }
  }
}

// The plan is not a limit: the copy follows the size alone.
TEST(SplitPlan, WholeRunsMakeTheFilesTheSizeGives) {
  struct Case {
    std::int64_t length;
    const char* option;
    std::size_t files;
    std::size_t lastSize;
  };
  const Case cases[] = {
      {10, "/N6/X", 5, 2},
      {5, "/N20/X", 5, 1},
      {1000000, "/S360/X", 3, 280000},
      {720000, "/S360/X", 2, 360000},
      {0, "/N3/X", 1, 0},
      {0, "/S1/X", 1, 0},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.files["IN"] = std::string(static_cast<std::size_t>(c.length), 'z');
    EXPECT_EQ(os.runProgram({"IN", "OUT", c.option}), 0) << c.option;
    EXPECT_EQ(os.err, "") << c.option;
    EXPECT_EQ(os.files.size(), c.files + 1) << c.length << c.option;
    char last[16];
    std::snprintf(last, sizeof last, "OUT.%03zu", c.files);
    EXPECT_EQ(os.files[last].size(), c.lastSize) << c.length << c.option;
  }
}

}  // namespace
}  // namespace fenwix::testing

namespace fenwix {
namespace {

TEST(SplitPlan, LengthsBeyondThirtyTwoBits) {
  EXPECT_EQ(countForSize(5000000000, 2500000000), 2);
  EXPECT_EQ(countForSize(5000000001, 2500000000), 3);
  EXPECT_EQ(sizeForCount(5000000000, 2), 2500000000);
  EXPECT_EQ(sizeForCount(5000000001, 2), 2500000001);
  EXPECT_EQ(countForSize(4294967296 + 10, 1000000000), 5);
}

}  // namespace
}  // namespace fenwix
