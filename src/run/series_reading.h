// A run that reads a series back instead of splitting: the join (/J) of
// its pieces into one file or standard output, and the check (/V) of its
// pieces against its checksum list.
#ifndef FENWIX_RUN_SERIES_READING_H_
#define FENWIX_RUN_SERIES_READING_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// True when the command line asks for a join whose output is "-", so that
// standard output must carry the data from the first byte the program
// writes. Reports nothing.
bool joinsToStandardOutput(Platform& os, int argc, const char* const* argv);

// Joins or checks the series the job names, as the command line gave it
// (job.output already standard output when joinsToStandardOutput), and
// gives the status: 0 for a join whose every listed piece matched, or a
// check that passed; 1 otherwise (also through the platform's exit).
int readSeriesBack(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_RUN_SERIES_READING_H_
