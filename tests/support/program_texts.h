// The program's texts as it writes them: the title, the prompts and
// questions, the disk pause and the error messages.
// They are written out here rather than taken from the program, so that a
// wrong text in the program cannot agree with itself; and here once, so
// that the unit and the whole-program tests check the same bytes.
#ifndef FENWIX_TESTS_SUPPORT_PROGRAM_TEXTS_H_
#define FENWIX_TESTS_SUPPORT_PROGRAM_TEXTS_H_

#include <string>

namespace fenwix::testing {

inline const std::string title = "FENWIX Ver. 2.2\n";

// Prompts for a line of text.
inline const std::string inputPrompt = "Input File = ";
inline const std::string seriesPrompt =
    "Output Series ([CR] to use Input name) = ";
inline const std::string sizePrompt = "What is the maximum size in K bytes? ";
inline const std::string countPrompt = "How many files do you want to create? ";

// Questions answered with one key, with the choice the program adds.
inline const std::string limitQuestion =
    "Do you want to limit the (S)ize or (N)umber of files? (S/N) ";
inline const std::string pauseQuestion =
    "Do you want to pause before each output file to change floppies? (Y/N) ";
inline const std::string fitQuestion =
    "Do you want to size each output file to just fit on each disk? (Y/N) ";
inline const std::string overwriteQuestion =
    "Do you want to write over this file? (Y/N) ";
inline const std::string pageQuestion =
    "Do you want the output files to end on an even page boundary? (Y/N) ";
inline const std::string lineQuestion =
    "Do you want the output files to end on an even line boundary? (Y/N) ";
inline const std::string eofQuestion =
    "Do you want to stop at the first EOF character? (Y/N) ";
inline const std::string duplicatesQuestion =
    "Do you want to remove duplicate characters at the end of the file? "
    "(Y/N) ";

// The pause before a piece, and what it leaves after its key: the row
// blank, the cursor at its start.
inline const std::string diskPause = "Insert disk and press any key.\a";
inline const std::string pauseCleared = "\r\x1b[K";
// The pause with the line before it that names the piece that goes next.
inline std::string pauseFor(const std::string& piece) {
  return "Next: " + piece + "\n" + diskPause;
}
// The last line of a run with disk pauses on a terminal.
inline std::string piecesAfterPauses(int pieces, int pauses) {
  return "Wrote " + std::to_string(pieces) +
         (pieces == 1 ? " piece after " : " pieces after ") +
         std::to_string(pauses) +
         (pauses == 1 ? " disk pause\n" : " disk pauses\n");
}

// The messages on standard error, each with its bell and line end.
inline const std::string tooManyNames =
    "Too many filenames on the command line\a\n";
inline std::string unknownOption(char c) {
  return std::string("Unknown command line option - ") + c + "\a\n";
}
inline const std::string nameTooLong = "Command line filename too long\a\n";
inline const std::string inputNotFound = "Input file not found\a\n";
inline const std::string badCount = "Error in number of files parameter\a\n";
inline const std::string badSize = "Error in maximum size parameter\a\n";
inline std::string alreadyExists(const std::string& name) {
  return name + " already exists.\a\n";
}
inline const std::string needsLimit =
    "You must include /F, /S or /N if you have the /X option\a\n";
inline const std::string writeFailed = "Error writing output file\a\n";
inline const std::string needsFiles =
    "You must have correct file names with /X option\a\n";
inline const std::string readFailed = "Error reading input file\a\n";
inline const std::string countNeedsLength =
    "Number of files needs an input of known length\a\n";
// The line after an error that names the file and the system's reason.
inline std::string because(const std::string& name, const std::string& why) {
  return "fenwix: " + name + ": " + why + "\n";
}
inline const std::string noSpace = "No space left on device";
inline const std::string ioError = "Input/output error";
inline const std::string noSuchFile = "No such file or directory";
// The reasons of a piece name that cannot be used.
inline const std::string seriesFull =
    "the series is full: no piece comes after 999";
inline const std::string isTheInput = "this name is the input file";
// The line of a plan the series cannot hold.
inline std::string planRefused(const std::string& plan, int room) {
  return "fenwix: " + plan + "; this series holds at most " +
         std::to_string(room) + "\n";
}

// The reason lines of a run without a keyboard, a rerun over old pieces
// and an old piece after the new last one.
inline std::string noAnswer(const std::string& question) {
  return "fenwix: no answer to \"" + question +
         "\": the keyboard is at its end; /X with every name and a size "
         "runs without questions\n";
}
inline std::string pieceInTheWay(const std::string& name) {
  return because(name,
                 "a piece of this series is there already; remove the old "
                 "pieces or give another series name");
}
inline std::string stalePiece(const std::string& name) {
  return because(name,
                 "left from an earlier run of this series; joining the "
                 "pieces with a pattern would take it in");
}

inline const std::string syntax =
    "Syntax: FENWIX inname.ext outname [/LPEDFX][Nxxx][Sxxx]\n"
    "\n"
    "Correct options are: /L - line end   /P - page end   /E - end of file\n"
    "     /D - Duplicates /F - Floppy     /X - batch file /N - #  /S - size"
    "\a\n";

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_PROGRAM_TEXTS_H_
