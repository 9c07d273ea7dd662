// The questions before each output file: the disk pause and whether to
// write over a file that exists.
#ifndef FENWIX_CONSOLE_OUTPUT_QUESTIONS_H_
#define FENWIX_CONSOLE_OUTPUT_QUESTIONS_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The pause before an output file on a drive: returns once a key other
// than escape was pressed and the prompt has been rubbed out. A name
// without a drive ends the run with error 9 before anything is asked.
void pauseForDisk(SplitJob& job, Platform& os);

// The pause before a piece of a series is read from its drive (a join or
// a check with /F): returns once a key other than escape was pressed and a
// medium stands in the drive. Once the drive was a mount point, its bare
// folder is never taken for a medium: the pause comes again until one is
// mounted there. A name without a drive ends the run with error 9.
void pauseForPiece(SplitJob& job, Platform& os, const char* pieceName);

// The same pause after a line "Next: NEXT" and note (nullptr for none),
// for a join that can rebuild what is lost: where lostKey (the note then
// says what L means), the pause gives true at once for L (or l) without
// waiting for a medium.
bool pauseForMedium(SplitJob& job, Platform& os, const char* driveName,
                    const char* next, const char* note, bool lostKey);

// Whether to write over the file of the current output name, which exists.
bool askToOverwrite(Platform& os);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_OUTPUT_QUESTIONS_H_
