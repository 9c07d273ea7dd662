// Asking for the input name and the output series name that the command
// line left out, with the floppy questions for a series on a drive.
#ifndef FENWIX_CONSOLE_ASK_NAMES_H_
#define FENWIX_CONSOLE_ASK_NAMES_H_

#include "platform/platform.h"
#include "run/split_job.h"

namespace fenwix {

// Returns with the input open and an output file open under outputName;
// otherwise the run has ended inside. Also entered from openNextOutput when
// the user will not overwrite a later output file.
void askNames(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_ASK_NAMES_H_
