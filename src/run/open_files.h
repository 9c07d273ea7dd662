// Opening the input and each output file, with the questions on the way:
// name, disk pause, what to do with a file of that name, creation and the
// size of the disk.
#ifndef FENWIX_RUN_OPEN_FILES_H_
#define FENWIX_RUN_OPEN_FILES_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Opens the next numbered output file from the series name or the name of
// the file before: pauses for a disk change, deals with a file of that
// name that exists (batch: error 7 and no file open; interactive: the
// overwrite question), creates it and sizes the piece to the disk. When
// the user declines to overwrite, the name is emptied; after a first file
// a new series is asked for, and its first number is one more than its
// name gives, whichever piece was waiting. Ends the run on escape and on
// error 9.
void openNextOutput(SplitJob& job, Platform& os);

// Asks for the names the command line left out or that could not be used,
// and returns with the input open and an output file open under
// outputName; otherwise the run has ended inside.
void askMissingNames(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_RUN_OPEN_FILES_H_
