// The numbered errors of the run and their two reporting paths: one that
// returns, so the run goes on, and one that ends the run.
#ifndef FENWIX_JOB_ERRORS_H_
#define FENWIX_JOB_ERRORS_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Errors after which the run goes on (and a batch run stops at its checks).
enum class ErrorCode : std::uint16_t {
  TooManyFileNames = 1,
  UnknownOption = 2,
  FileNameTooLong = 3,
  InputNotFound = 4,
  BadFileCount = 5,
  BadMaxSize = 6,
  OutputExists = 7,
  BatchNeedsLimit = 8,
  BatchNeedsFiles = 10,
  CountNeedsLength = 12,
};

// Errors that end the run with status 1.
enum class RunEndingError : std::uint16_t {
  WriteFailed = 9,
  ReadFailed = 11,
  ShowSyntax = 999,
};

// The text written for ShowSyntax, before its bell and line end.
extern const char syntaxText[];

// Counts the error and writes its message, a bell and a line end to
// standard error. character is shown by UnknownOption only.
void reportError(SplitJob& job, Platform& os, ErrorCode code,
                 char character = 0);

// Counts the error, writes its message, a bell and a line end to standard
// error, and ends the run with status 1.
[[noreturn]] void failRun(SplitJob& job, Platform& os, RunEndingError code);

}  // namespace fenwix

#endif  // FENWIX_JOB_ERRORS_H_
