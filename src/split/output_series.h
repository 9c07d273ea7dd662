// The input file and the numbered series of output files.
#ifndef FENWIX_SPLIT_OUTPUT_SERIES_H_
#define FENWIX_SPLIT_OUTPUT_SERIES_H_

#include <cstdint>

#include "platform/platform.h"
#include "run/split_job.h"

namespace fenwix {

// The three characters that carry a piece number: the last three of "00"
// followed by the number (1 gives 001, 1234 gives 234, -5 gives 0-5).
void pieceSuffix(std::int16_t number, char suffix[3]);

// The '.' that a series name is cut at: its first one, wherever it stands,
// except the dots of a "." or ".." path step ("./parts/P", "..\\P"), which
// name directories and never a piece number. nullptr when there is none.
char* numberingDot(char* name);

// The complete name of the piece after the one whose complete name is
// current, as the series goes on: the number after the first '.', plus 1.
// next has room for nameBufferSize bytes.
void nextPieceName(const char* current, char* next);

// Drive number of a name: its first character upper-cased, minus 64, in 8
// bits (A is 1).
std::uint8_t driveNumber(const char* name);

// Opens inputName; on failure reports error 4 and empties the name.
void openInput(SplitJob& job, Platform& os);

// Creates the next numbered output file from the series name or from the
// name of the file before: pauses for a disk change, deals with a file of
// that name that exists (batch: error 7 and no file open; interactive: the
// overwrite question, and a new series on N), and sizes the piece to the
// disk. Ends the run on escape and on error 9.
void openNextOutput(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_OUTPUT_SERIES_H_
