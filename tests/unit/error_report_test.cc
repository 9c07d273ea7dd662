// The one path every error takes: its exact bytes on standard error, the
// count, and the codes that end the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job/errors.h"
#include "job/split_job.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// A job whose series name as typed and numbered name differ: the message
// shows the name now in the buffer.
SplitJob jobWithNames() {
  SplitJob job;
  std::strcpy(job.outputName, "A:PART.001");
  std::strcpy(job.inputName, "BIG.LOG");
  return job;
}

TEST(ErrorReport, EachCodeWritesItsMessageOnceWithOneBellAndLineEnd) {
  struct Reported {
    ErrorCode code;
    std::string err;
  };
  const Reported reported[] = {
      {ErrorCode::TooManyFileNames, tooManyNames},
      {ErrorCode::UnknownOption, unknownOption('q')},
      {ErrorCode::FileNameTooLong, nameTooLong},
      {ErrorCode::InputNotFound, inputNotFound},
      {ErrorCode::BadFileCount, badCount},
      {ErrorCode::BadMaxSize, badSize},
      {ErrorCode::OutputExists, alreadyExists("A:PART.001")},
      {ErrorCode::BatchNeedsLimit, needsLimit},
      {ErrorCode::BatchNeedsFiles, needsFiles},
  };
  for (const Reported& c : reported) {
    SCOPED_TRACE(static_cast<int>(c.code));
    SplitJob job = jobWithNames();
    FakePlatform os;
    EXPECT_EQ(run([&] { reportError(job, os, c.code, 'q'); }), -1)
        << "the run goes on";
    EXPECT_EQ(os.err, c.err);
    EXPECT_EQ(os.out, "");
    EXPECT_EQ(job.errorCount, 1);
    EXPECT_STREQ(job.outputName, "A:PART.001");
  }

  struct Ending {
    RunEndingError code;
    std::string err;
  };
  const Ending ending[] = {
      {RunEndingError::WriteFailed, writeFailed},
      {RunEndingError::ReadFailed, readFailed},
      {RunEndingError::ShowSyntax, syntax},
  };
  for (const Ending& c : ending) {
    SCOPED_TRACE(static_cast<int>(c.code));
    SplitJob job = jobWithNames();
    FakePlatform os;
    EXPECT_EQ(run([&] { failRun(job, os, c.code); }), 1);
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
  EXPECT_EQ(run([&] { failRun(job, os, RunEndingError::ShowSyntax); }), 1);
  EXPECT_EQ(job.errorCount, 255);
  job.errorCount = 254;
  EXPECT_EQ(run([&] { failRun(job, os, RunEndingError::WriteFailed); }), 1);
  EXPECT_EQ(job.errorCount, 255);
}

}  // namespace
}  // namespace fenwix::testing
