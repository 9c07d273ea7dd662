// The one path every error takes: its exact bytes on standard error, the
// count, and the codes that end the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "run/errors.h"
#include "run/split_job.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

struct ErrorCase {
  ErrorCode code;
  std::string err;
  int status;  // -1: returns to the caller
};

TEST(ErrorReport, EachCodeWritesItsMessageOnceWithOneBellAndLineEnd) {
  const ErrorCase cases[] = {
      {ErrorCode::TooManyFileNames, tooManyNames, -1},
      {ErrorCode::UnknownOption, unknownOption('q'), -1},
      {ErrorCode::FileNameTooLong, nameTooLong, -1},
      {ErrorCode::InputNotFound, inputNotFound, -1},
      {ErrorCode::BadFileCount, badCount, -1},
      {ErrorCode::BadMaxSize, badSize, -1},
      {ErrorCode::OutputExists, alreadyExists("A:PART.001"), -1},
      {ErrorCode::BatchNeedsLimit, needsLimit, -1},
      {ErrorCode::WriteFailed, writeFailed, 1},
      {ErrorCode::BatchNeedsFiles, needsFiles, -1},
      {ErrorCode::ReadFailed, readFailed, 1},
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
    EXPECT_EQ(os.err, unknownOption(static_cast<char>(b))) << "byte " << b;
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
