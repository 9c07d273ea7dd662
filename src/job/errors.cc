/*
 * Turns error codes into text on standard error and counts them in the job's errorCount.
 * reportError returns to its caller, while failRun, failCall, failWithReason and failShortInput
 * finish in endRun, which exits with status 1. They share writeRunEnding, so the message comes
 * first and the reason line, if there is one, after it. The functions that write the reason,
 * kept-piece and leftover lines neither count nor exit.
 */
#include "job/errors.h"

#include <cstdlib>
#include <cstring>

#include "platform/name_output.h"
#include "text/decimal.h"

namespace fenwix {

const char syntaxText[] =
    "Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]\n"
    "\n"
    "Correct options are: /L - line end   /P - page end   /E - end of file\n"
    "     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size";

namespace {

// Two of these texts are parts of a line that reportError completes: the one for UnknownOption
// ends in " - " for the character to follow, and the one for OutputExists starts with a space
// because the output name goes before it.
const char* messageOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::TooManyFileNames:
      return "Too many filenames on the command line";
    case ErrorCode::UnknownOption:
      return "Unknown command line option - ";
    case ErrorCode::FileNameTooLong:
      return "Command line filename too long";
    case ErrorCode::InputNotFound:
      return "Input file not found";
    case ErrorCode::BadFileCount:
      return "Error in number of files parameter";
    case ErrorCode::BadMaxSize:
      return "Error in maximum size parameter";
    case ErrorCode::OutputExists:
      return " already exists.";
    case ErrorCode::BatchNeedsLimit:
      return "You must include /F, /S or /N if you have the /X option";
    case ErrorCode::BatchNeedsFiles:
      return "You must have correct file names with /X option";
    case ErrorCode::CountNeedsLength:
      return "Number of files needs an input of known length";
  }
  // Reached only by a value that is none of the enumerators; writeErrText then gets an empty text,
  // not a null pointer.
  return "";
}

const char* messageOf(RunEndingError code) {
  switch (code) {
    case RunEndingError::WriteFailed:
      return "Error writing output file";
    case RunEndingError::ReadFailed:
      return "Error reading input file";
    case RunEndingError::ShowSyntax:
      return syntaxText;
  }
  return "";
}

void writeErrText(Platform& os, const char* text) {
  os.writeErr(text, std::strlen(text));
}

}  // namespace

void reportError(SplitJob& job, Platform& os, ErrorCode code, char character) {
  countUp(job.errorCount);
  if (code == ErrorCode::OutputExists) {
    writeNameErr(os, job.outputName);
  }
  writeErrText(os, messageOf(code));
  if (code == ErrorCode::UnknownOption) {
    // Written by address and length, as a lone character has no zero byte for writeErrText to
    // find.
    os.writeErr(&character, 1);
  }
  writeErrText(os, "\a\n");
}

namespace {

// Returns, unlike failRun, so that a reason line can still be written before the exit.
void writeRunEnding(SplitJob& job, Platform& os, RunEndingError code) {
  countUp(job.errorCount);
  writeErrText(os, messageOf(code));
  writeErrText(os, "\a\n");
}

[[noreturn]] void endRun(Platform& os) {
  os.exitProcess(1);
  // The compiler cannot see through the virtual call that it never returns.
  std::abort();
}

}  // namespace

void failRun(SplitJob& job, Platform& os, RunEndingError code) {
  writeRunEnding(job, os, code);
  endRun(os);
}

void writeReason(Platform& os, const char* name, const char* reason) {
  if (reason == nullptr) {
    return;
  }
  writeErrText(os, "fenwix: ");
  writeNameErr(os, name);
  writeErrText(os, ": ");
  writeErrText(os, reason);
  writeErrText(os, "\n");
}

void writeKeptUnfinished(Platform& os, const char* name, const char* reason,
                         const char* keptAs) {
  writeErrText(os, "fenwix: ");
  writeNameErr(os, name);
  writeErrText(os, ": ");
  // Unlike writeReason, this line is written even without a reason, since it also tells the name
  // the piece is kept under.
  writeErrText(os, reason != nullptr ? reason : "not closed");
  writeErrText(os, "; the piece is kept unfinished as ");
  writeNameErr(os, keptAs);
  writeErrText(os, "\n");
}

void writeLeftoversRemoved(Platform& os, const char* series, int removed,
                           const char* firstComplete,
                           const char* lastComplete) {
  char count[24] = "";
  appendDecimal(count, removed);
  writeErrText(os, "fenwix: removed ");
  writeErrText(os, count);
  writeErrText(
      os, removed == 1 ? " unfinished piece of " : " unfinished pieces of ");
  writeNameErr(os, series);
  writeErrText(os, " left by an interrupted run; ");
  if (firstComplete == nullptr) {
    writeErrText(os, "no piece of it is complete\n");
    return;
  }
  writeNameErr(os, firstComplete);
  // lastComplete is read only when firstComplete is set, and must then be a string too. Equal
  // names mean one complete piece, named once.
  if (std::strcmp(firstComplete, lastComplete) != 0) {
    writeErrText(os, " to ");
    writeNameErr(os, lastComplete);
    writeErrText(os, " are complete\n");
  } else {
    writeErrText(os, " is complete\n");
  }
}

void failCall(SplitJob& job, Platform& os, RunEndingError code,
              const char* name) {
  // Taken before anything else is done, so that it is the reason of the
  // call that failed.
  failWithReason(job, os, code, name, os.failureReason());
}

void failWithReason(SplitJob& job, Platform& os, RunEndingError code,
                    const char* name, const char* reason) {
  writeRunEnding(job, os, code);
  writeReason(os, name, reason);
  endRun(os);
}

void failShortInput(SplitJob& job, Platform& os, std::int64_t read,
                    std::int64_t expected) {
  // At 20 characters a number, the most a signed 64-bit value needs in plain decimal, the text is
  // 12 + 20 + 8 + 20 + 9 = 69 characters and a zero byte, which fits in 80.
  char reason[80] = "ended after ";
  appendDecimal(reason, read);
  std::strcat(reason, " bytes, ");
  appendDecimal(reason, expected);
  std::strcat(reason, " expected");
  writeRunEnding(job, os, RunEndingError::ReadFailed);
  writeReason(os, job.inputName, reason);
  endRun(os);
}

}  // namespace fenwix
