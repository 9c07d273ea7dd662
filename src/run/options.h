// The command line: two names and single-letter options after "/", and the
// requests for help and the version.
#ifndef FENWIX_RUN_OPTIONS_H_
#define FENWIX_RUN_OPTIONS_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Walks arguments 1 to argc-1 into the job, reporting what it cannot use;
// never ends the run.
void parseCommandLine(SplitJob& job, Platform& os, int argc,
                      const char* const* argv);

// --help or -h alone writes the syntax text (without its bell), --version
// alone the title line, to standard output; true when one of them did.
// Anywhere else these arguments are names.
bool answerInfoRequest(Platform& os, int argc, const char* const* argv);

// Batch mode only: returns when a limit is set, both files are open and no
// error has been reported in the run; otherwise ends it with the syntax.
void checkBatchSettings(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_RUN_OPTIONS_H_
