#include "job/errors.h"

#include <cstdlib>
#include <cstring>

namespace fenwix {

const char syntaxText[] =
    "Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]\n"
    "\n"
    "Correct options are: /L - line end   /P - page end   /E - end of file\n"
    "     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size";

namespace {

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
    writeErrText(os, job.outputName);
  }
  writeErrText(os, messageOf(code));
  if (code == ErrorCode::UnknownOption) {
    os.writeErr(&character, 1);
  }
  writeErrText(os, "\a\n");
}

void failRun(SplitJob& job, Platform& os, RunEndingError code) {
  countUp(job.errorCount);
  writeErrText(os, messageOf(code));
  writeErrText(os, "\a\n");
  os.exitProcess(1);
  // The compiler cannot see through the virtual call that it never returns.
  std::abort();
}

}  // namespace fenwix
