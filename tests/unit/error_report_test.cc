// The one path every error takes: its exact bytes on standard error, the
// count, and the codes that end the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/errors.h"
#include "run/split_job.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

// Written out here, byte for byte, rather than taken from the program.
const std::string syntax =
    "Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]\n"
    "\n"
    "Correct options are: /L - line end   /P - page end   /E - end of file\n"
    "     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size"
    "\a\n";

struct ErrorCase {
  ErrorCode code;
  std::string err;
  int status;  // -1: returns to the caller
};

TEST(ErrorReport, EachCodeWritesItsMessageOnceWithOneBellAndLineEnd) {
  const ErrorCase cases[] = {
      {ErrorCode::TooManyFileNames,
       "Too many filenames on the command line\a\n", -1},
      {ErrorCode::UnknownOption, "Unknown command line option - q\a\n", -1},
      {ErrorCode::FileNameTooLong, "Command line filename too long\a\n", -1},
      {ErrorCode::InputNotFound, "Input file not found\a\n", -1},
      {ErrorCode::BadFileCount, "Error in number of files parameter\a\n", -1},
      {ErrorCode::BadMaxSize, "Error in maximum size parameter\a\n", -1},
      {ErrorCode::OutputExists, "A:PART.001 already exists.\a\n", -1},
      {ErrorCode::BatchNeedsLimit,
       "You must include /F, /S or /N if you have the /X option\a\n", -1},
      {ErrorCode::WriteFailed, "Error writing output file\a\n", 1},
      {ErrorCode::BatchNeedsFiles,
       "You must have correct file names with /X option\a\n", -1},
      {ErrorCode::ReadFailed, "Error reading input file\a\n", 1},
      {ErrorCode::ShowSyntax, syntax, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    SplitJob job;
    // The series name as typed and the numbered name differ: the message
    // shows the name now in the buffer.
    std::strcpy(job.outputName, "A:PART.001");
    std::strcpy(job.inputName, "BIG.LOG");
    FakePlatform os;
    EXPECT_EQ(run([&] { reportError(job, os, c.code, 'q'); }), c.status);
    EXPECT_EQ(os.err, c.err);
    EXPECT_EQ(os.out, "");
    EXPECT_EQ(job.errorCount, 1) << "counted, also when the run ends";
    EXPECT_STREQ(job.outputName, "A:PART.001");
  }
}

TEST(ErrorReport, TheUnknownCharacterIsShownExactlyAsFound) {
  for (int b = 1; b <= 255; ++b) {
    SplitJob job;
    FakePlatform os;
    reportError(job, os, ErrorCode::UnknownOption, static_cast<char>(b));
    EXPECT_EQ(os.err, "Unknown command line option - " +
                          std::string(1, static_cast<char>(b)) + "\a\n")
        << "byte " << b;
  }
}

TEST(ErrorReport, TheCountStopsAt255) {
  SplitJob job;
  FakePlatform os;
  for (int i = 0; i < 300; ++i) {
    reportError(job, os, ErrorCode::BadMaxSize);
  }
  EXPECT_EQ(job.errorCount, 255);

  // The codes that end the run count too, and do not wrap either.
  EXPECT_EQ(run([&] { reportError(job, os, ErrorCode::ShowSyntax); }), 1);
  EXPECT_EQ(job.errorCount, 255);
  job.errorCount = 254;
  EXPECT_EQ(run([&] { reportError(job, os, ErrorCode::WriteFailed); }), 1);
  EXPECT_EQ(job.errorCount, 255);
}

}  // namespace
}  // namespace fenwix::testing
