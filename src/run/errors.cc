/*
 * Writes an error to standard error in parts: a fixed text chosen by code, with the output name
 * before it or the refused character after it where needed. The count in the job goes up first, so
 * an error that returns to its caller still leaves a mark to test later.
 */
#include "run/errors.h"

#include <cstring>

namespace fenwix {

const char syntaxText[] =
    "Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]\n"
    "\n"
    "Correct options are: /L - line end   /P - page end   /E - end of file\n"
    "     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size"
    "\a\n";

namespace {

const char* fixedMessage(ErrorCode code) {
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
      // Begins with a space because reportError writes the output name straight before it, as in
      // "PART.001 already exists."
      return " already exists.";
    case ErrorCode::BatchNeedsLimit:
      return "You must include /F, /S or /N if you have the /X option";
    case ErrorCode::WriteFailed:
      return "Error writing output file";
    case ErrorCode::BatchNeedsFiles:
      return "You must have correct file names with /X option";
    case ErrorCode::ReadFailed:
      return "Error reading input file";
    case ErrorCode::ShowSyntax:
      return syntaxText;
  }
  // Reached only by a value that is none of the enumerators; reportError then writes just the bell
  // and line end.
  return "";
}

void writeText(Platform& os, const char* text) {
  os.writeErr(text, std::strlen(text));
}

}  // namespace

void reportError(SplitJob& job, Platform& os, ErrorCode code, char character) {
  countUp(job.errorCount);
  if (code == ErrorCode::OutputExists) {
    writeText(os, job.outputName);
  }
  writeText(os, fixedMessage(code));
  if (code == ErrorCode::UnknownOption) {
    os.writeErr(&character, 1);
  }
  if (code == ErrorCode::ShowSyntax) {
    // The syntax text carries its own bell and line end.
    os.exitProcess(1);
  }
  writeText(os, "\a\n");
  // The other codes that get this far return, so the caller has to deal with the failure itself.
  if (code == ErrorCode::WriteFailed || code == ErrorCode::ReadFailed) {
    os.exitProcess(1);
  }
}

}  // namespace fenwix
