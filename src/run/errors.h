// The numbered errors of the run and their one reporting path.
#ifndef FENWIX_RUN_ERRORS_H_
#define FENWIX_RUN_ERRORS_H_

#include <cstdint>

#include "platform/platform.h"
#include "run/split_job.h"

namespace fenwix {

enum class ErrorCode : std::uint16_t {
  TooManyFileNames = 1,
  UnknownOption = 2,
  FileNameTooLong = 3,
  InputNotFound = 4,
  BadFileCount = 5,
  BadMaxSize = 6,
  OutputExists = 7,
  BatchNeedsLimit = 8,
  WriteFailed = 9,
  BatchNeedsFiles = 10,
  ReadFailed = 11,
  ShowSyntax = 999,
};

// The text written for ShowSyntax, bell and line end included.
extern const char syntaxText[];

// Counts the error and writes its message, a bell and a line end to
// standard error. character is shown by UnknownOption only. WriteFailed,
// ReadFailed and ShowSyntax end the run with status 1 and do not return.
void reportError(SplitJob& job, Platform& os, ErrorCode code,
                 char character = 0);

}  // namespace fenwix

#endif  // FENWIX_RUN_ERRORS_H_
