// What the status line says, and what the copy engine tells the platform
// for it: after every block and every step of the system copy, the bytes
// of the piece being written and of the input so far, whichever way the
// bytes go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/copy_engine_support.h"
#include "support/fake_platform.h"
#include "text/progress_text.h"

namespace fenwix::testing {
namespace {

std::string bytesText(std::int64_t bytes) {
  char text[32];
  formatBytes(bytes, text, sizeof text);
  return text;
}

TEST(ProgressText, ByteCountsInDecimalUnitsCutNotRounded) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {999, "999 bytes"},      {1000, "1.00 kB"},
      {31744, "31.7 kB"},      {999999, "999 kB"},
      {1000000, "1.00 MB"},    {1999999999, "1.99 GB"},
      {4000000000, "4.00 GB"}, {123456789012345, "123 TB"},
      {INT64_MAX, "9.22 EB"},  {-5, "0 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytesText(c.bytes), c.text) << c.bytes;
  }
}

std::string line(const ProgressFigures& figures, std::size_t columns = 80) {
  char text[256];
  const std::size_t length =
      formatProgress(figures, columns, text, sizeof text);
  EXPECT_EQ(length, std::string(text).size());
  return text;
}

TEST(ProgressText, PieceShareAndRateWhereKnown) {
  const struct {
    const char* what;
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      {"a file",
       {1930000000, 2900000000, 6000000000, 412000000},
       "  1.93 GB into this piece, 48% of the input, 412 MB/s"},
      {"a stream has no share",
       {5000, 5000, -1, 1000},
       "  5.00 kB into this piece, 1.00 kB/s"},
      {"no rate yet",
       {5000, 5000, 10000, -1},
       "  5.00 kB into this piece, 50% of the input"},
      {"all of it",
       {10, 10, 10, 0},
       "  10 bytes into this piece, 100% of the input, 0 bytes/s"},
      {"a share rounded down",
       {1, 999, 1000, 5},
       "  1 byte into this piece, 99% of the input, 5 bytes/s"},
      {"a huge input",
       {1, INT64_MAX / 2, INT64_MAX, 5},
       "  1 byte into this piece, 50% of the input, 5 bytes/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line(c.figures), c.text) << c.what;
  }
}

TEST(ProgressText, TimeTakenAndTimeLeftWhereKnown) {
  const struct {
    const char* what;
    ProgressFigures figures;
    const char* text;
  } cases[] = {
      {"a file, the time left rounded up",
       {1930000000, 1930000000, 4290000000, 412000000, 12},
       "  1.93 GB into this piece, 44% of the input, 412 MB/s, 0:12 so far, "
       "0:06 left"},
      {"a stream has no time left",
       {5000, 5000, -1, 1000, 75},
       "  5.00 kB into this piece, 1.00 kB/s, 1:15 so far"},
      {"no rate yet, no time left",
       {5000, 5000, 10000, -1, 1},
       "  5.00 kB into this piece, 50% of the input, 0:01 so far"},
      {"a rate of nothing, no time left",
       {5000, 5000, 10000, 0, 3},
       "  5.00 kB into this piece, 50% of the input, 0 bytes/s, 0:03 so far"},
      {"all of it",
       {10, 10, 10, 5, 2},
       "  10 bytes into this piece, 100% of the input, 5 bytes/s, 0:02 so "
       "far, 0:00 left"},
      {"more than the length, as an input that grew",
       {10, 20, 10, 5, 2},
       "  10 bytes into this piece, 100% of the input, 5 bytes/s, 0:02 so "
       "far"},
      {"hours, and a slow rate over a huge length",
       {1, 0, INT64_MAX, 1, 3725},
       "  1 byte into this piece, 0% of the input, 1 byte/s, 1:02:05 so far, "
       "2562047788015215:30:07 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line(c.figures, 200), c.text) << c.what;
  }
  // The fields of the run come first, so a narrow terminal keeps them.
  const std::string at80 = line(cases[0].figures, 80);
  EXPECT_EQ(at80, cases[0].text);
}

TEST(ProgressText, NeverReachesTheLastColumn) {
  const ProgressFigures figures{1930000000, 2900000000, 6000000000, 412000000};
  const std::string whole = line(figures, 200);
  for (const std::size_t columns : {80u, 40u, 20u, 2u, 1u, 0u}) {
    const std::string cut = line(figures, columns);
    EXPECT_EQ(cut, whole.substr(0, columns > 0 ? columns - 1 : 0)) << columns;
  }
}

// The fake, with every progress report and the size the newest piece had
// when it came.
class ProgressRecordingPlatform : public FakePlatform {
 public:
  struct Report {
    std::int64_t pieceBytes;
    std::int64_t inputDone;
    std::int64_t inputLength;
    std::string piece;
    std::size_t pieceSize;
  };
  std::vector<Report> reports;

  FileHandle createOutputFile(const char* name) override {
    newest_ = name;
    return FakePlatform::createOutputFile(name);
  }
  // Only the run's own thread reports; with pieces side by side the files
  // are being written by the workers meanwhile, so their sizes are not
  // looked at then.
  void showProgress(std::int64_t pieceBytes, std::int64_t inputDone,
                    std::int64_t inputLength) override {
    const std::size_t size =
        sideBySideWorkerCount > 1 ? 0 : files[newest_].size();
    reports.push_back({pieceBytes, inputDone, inputLength, newest_, size});
  }

 private:
  std::string newest_;
};

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i % 251 == 0 ? '\n' : 'a' + i % 23);
  }
  return bytes;
}

TEST(ProgressReports, FollowEveryPieceInStepsOfAtMostOneMove) {
  const std::size_t inputSize = 5000000;
  const struct {
    const char* what;
    const char* options;
    bool systemCopy;
    std::int64_t largestStep;  // bytes between two reports at most
  } cases[] = {
      {"system copy", "/S2000", true, (1 << 20) - 4096},
      {"bulk moves, every byte looked at", "/S2000/E", false, 4 * blockSize},
      {"bulk moves, no system copy", "/S2000", false, 4 * blockSize},
      {"line ends", "/S2000/L", true, (1 << 20) - 4096},
      {"pieces smaller than a block", "/S10", true, blockSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressRecordingPlatform os;
    os.copyRangeEnabled = c.systemCopy;
    os.files["IN"] = patterned(inputSize);
    ASSERT_EQ(os.runProgram({"IN", "OUT", c.options, "/X"}), 0) << os.err;
    ASSERT_FALSE(os.reports.empty());

    std::int64_t done = 0;
    for (const auto& r : os.reports) {
      EXPECT_EQ(r.inputLength, static_cast<std::int64_t>(inputSize));
      // Each report tells the piece as it stands on the disk.
      EXPECT_EQ(r.pieceBytes, static_cast<std::int64_t>(r.pieceSize))
          << r.piece;
      EXPECT_GE(r.inputDone, done);
      EXPECT_LE(r.inputDone - done, c.largestStep);
      done = r.inputDone;
    }
    EXPECT_EQ(done, static_cast<std::int64_t>(inputSize));
  }
}

// Side by side, the run's own thread reports the current piece as far as
// all bytes from the start are out, and the copy goes on from its counts.
TEST(ProgressReports, SideBySideTellTheCurrentPieceUpToWhereAllIsOut) {
  const std::int64_t inputSize = 5000000;
  const std::int64_t pieceSize = 1000000;
  ProgressRecordingPlatform os;
  os.sideBySideWorkerCount = 4;
  os.files["IN"] = patterned(static_cast<std::size_t>(inputSize));
  ASSERT_EQ(os.runProgram({"IN", "OUT", "/S1000", "/X"}), 0) << os.err;
  ASSERT_EQ(os.sideBySideRuns, 1);
  // While the workers copy, and then for the tail, block by block.
  ASSERT_GE(os.reports.size(), 2u);
  std::int64_t done = 0;
  for (const auto& r : os.reports) {
    EXPECT_EQ(r.inputLength, inputSize);
    EXPECT_GE(r.inputDone, done);
    // The piece holding the last byte out, from its own start.
    EXPECT_GE(r.pieceBytes, 0);
    EXPECT_LE(r.pieceBytes, pieceSize);
    EXPECT_EQ((r.inputDone - r.pieceBytes) % pieceSize, 0) << r.inputDone;
    done = r.inputDone;
  }
  EXPECT_EQ(done, inputSize);
  EXPECT_EQ(os.reports.back().pieceBytes, pieceSize);
}

// A stream has no length to tell, only what came so far.
TEST(ProgressReports, AStreamHasNoLength) {
  ProgressRecordingPlatform os;
  os.files["IN"] = patterned(3000000);
  os.streams.insert("IN");
  ASSERT_EQ(os.runProgram({"IN", "OUT", "/S2000", "/X"}), 0) << os.err;
  ASSERT_FALSE(os.reports.empty());
  for (const auto& r : os.reports) {
    EXPECT_EQ(r.inputLength, -1);
    EXPECT_EQ(r.pieceBytes, static_cast<std::int64_t>(r.pieceSize));
  }
  EXPECT_EQ(os.reports.back().inputDone, 3000000);
}

}  // namespace
}  // namespace fenwix::testing
