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

// The line after an error that says why, "fenwix: NAME: REASON", on
// standard error; nothing when reason is nullptr.
void writeReason(Platform& os, const char* name, const char* reason);

// After the last piece's close failed: "fenwix: NAME: REASON; the piece is
// kept unfinished as KEPT".
void writeKeptUnfinished(Platform& os, const char* name, const char* reason,
                         const char* keptAs);

// Says that removed unfinished pieces of series, left by a run that was
// killed, were removed, and which named pieces stand complete (from
// firstComplete to lastComplete; nullptr for none).
void writeLeftoversRemoved(Platform& os, const char* series, int removed,
                           const char* firstComplete, const char* lastComplete);

// failRun for a call on the file of this name that has just failed: the
// message, then the system's reason for that call when it gave one.
[[noreturn]] void failCall(SplitJob& job, Platform& os, RunEndingError code,
                           const char* name);

// failRun, then the reason given, as taken at a call that failed (on
// another thread, say), when there is one.
[[noreturn]] void failWithReason(SplitJob& job, Platform& os,
                                 RunEndingError code, const char* name,
                                 const char* reason);

// Error 11 for an input that ended after `read` bytes where `expected`
// were measured, with the reason line that says so.
[[noreturn]] void failShortInput(SplitJob& job, Platform& os, std::int64_t read,
                                 std::int64_t expected);

}  // namespace fenwix

#endif  // FENWIX_JOB_ERRORS_H_
