// The limit question of a run that was given neither a size nor a number
// of files, and the entry of the one chosen.
#ifndef FENWIX_CONSOLE_LIMIT_QUESTION_H_
#define FENWIX_CONSOLE_LIMIT_QUESTION_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// When neither maxSize nor fileCount is set, asks which to limit and then
// for the value, until it is one that can be split by. A stream cannot be
// split into a number of files: such a count, from the command line (with
// no size) or chosen here, is error 12 and the question comes again; in
// batch mode the run ends there, as at any error.
void askLimit(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_LIMIT_QUESTION_H_
