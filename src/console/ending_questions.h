// The closing questions: how the pieces end, asked once the plan is known.
#ifndef FENWIX_CONSOLE_ENDING_QUESTIONS_H_
#define FENWIX_CONSOLE_ENDING_QUESTIONS_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Only in an interactive run without option arguments: end-of-file and
// duplicates for one planned file, else page and line.
void askEndingOptions(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_ENDING_QUESTIONS_H_
