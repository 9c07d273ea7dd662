// The command line: two names, single-letter options after "/" and their
// long forms after "--", and the requests for help and the version.
#ifndef FENWIX_RUN_OPTIONS_H_
#define FENWIX_RUN_OPTIONS_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Walks arguments 1 to argc-1 into the job, reporting what it cannot use;
// never ends the run. --size and --count take their value after '=' or as
// the next argument, whatever that is, and count as one option argument
// with it. Other words that begin with '-' before "--" ("-" alone is
// standard input) are no names and are passed over: the run refuses them
// before the command line is read (refuseUnknownOption).
void parseCommandLine(SplitJob& job, Platform& os, int argc,
                      const char* const* argv);

// --help or -h anywhere before "--" writes the help text, --version the
// title line, to standard output, whichever comes first; true when one of
// them did, and nothing else is to be done.
bool answerInfoRequest(Platform& os, int argc, const char* const* argv);

// A word before "--" that begins with '-' and is no option, such as -b or
// --sise=10: writes "fenwix: WORD: unknown option; see fenwix --help" to
// standard error for the first one and returns true, and the run is to end
// with status 1 before it reads or creates anything.
bool refuseUnknownOption(Platform& os, int argc, const char* const* argv);

// The letters of the option words and the long options, walked as
// parseCommandLine walks them, without reporting anything: true when one
// of them is the letter (upper case) asked for.
bool hasOptionLetter(Platform& os, int argc, const char* const* argv,
                     char letter);

// The names as parseCommandLine would take them, without reporting
// anything: the index-th name (0 for the first), or nullptr.
const char* nameArgument(Platform& os, int argc, const char* const* argv,
                         int index);

// Batch mode only: returns when a limit is set, both files are open and no
// error has been reported in the run; otherwise ends it with the syntax.
void checkBatchSettings(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_RUN_OPTIONS_H_
