// The run from start to exit, in its fixed order of steps.
#ifndef FENWIX_RUN_RUN_JOB_H_
#define FENWIX_RUN_RUN_JOB_H_

#include "platform/platform.h"

namespace fenwix {

inline constexpr char titleLine[] = "FENWIX Ver. 2.2\n";

// Does one split as the arguments and the answers on the console ask, and
// gives the exit status: 0, or 255 when the last output file fails to
// close. Every early end (status 1) leaves through the platform's exit.
int runJob(Platform& os, int argc, const char* const* argv);

}  // namespace fenwix

#endif  // FENWIX_RUN_RUN_JOB_H_
