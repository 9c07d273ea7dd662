// The input file and the numbered series of output files: naming,
// creating and sizing each piece. Nothing here asks; the run decides what
// happens when a name is taken.
#ifndef FENWIX_SPLIT_SERIES_FILES_H_
#define FENWIX_SPLIT_SERIES_FILES_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Opens inputName; on failure reports error 4 and empties the name.
void openInput(SplitJob& job, Platform& os);

// True when the series name in outputName names a folder: it ends in a
// separator, is a bare drive, or is an existing directory.
bool seriesNamesFolder(const SplitJob& job, Platform& os);

// Turns the folder named by outputName into the series of the input's
// last part in it (the stream's stem for a stream), to be numbered whole.
// A series that does not fit ends the run with error 9.
void putSeriesInFolder(SplitJob& job, Platform& os);

// Turns outputName, a series name or the name of the file before, into the
// name of the next output file: the stem and the number the series name
// gives for the first file, one more after it. A name with no room for the
// number ends the run with error 9; a number past 999 (the series is full)
// too, with the reason.
void numberNextOutput(SplitJob& job, Platform& os);

// Removes what runs that were killed left unfinished of the series of
// outputName (a complete piece name) in its folder, and says so, with the
// named pieces from outputName on that stand complete.
void removeLeftovers(SplitJob& job, Platform& os);

// Ends the run with error 9 and the reason when outputName leads to the
// input itself, which must never be written over or into.
void refuseInputAsPiece(SplitJob& job, Platform& os);

// Deletes the file of outputName that the user agreed to write over, and
// says so when it went. If it stays, the run ends with error 9 and the
// reason the delete failed.
void removeForOverwrite(SplitJob& job, Platform& os);

// Creates the file of outputName, counts it, and sizes the piece to the
// free space of its disk when asked to; any failure ends the run with
// error 9. The first piece on a drive notes whether its directory is a
// mount point.
void createOutput(SplitJob& job, Platform& os);

// True when the drive of outputName was a mount point when the run first
// wrote to it and is none now: its medium is out, and the folder holds
// only what the system disk has under it.
bool mediumIsOut(const SplitJob& job, Platform& os);

// After a key at the disk pause: true when a piece may go onto the drive
// of outputName now. False, with one line on standard error that says why
// and where the drive's entry leads, while the entry leads nowhere, the
// medium is out, or (from the second piece on) the medium has no free
// space: the prompt is then to come again. A drive with no entry at all
// ends the run with error 9 and a line that says how to make one.
bool mediumReady(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_SERIES_FILES_H_
