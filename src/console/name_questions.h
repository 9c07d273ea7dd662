// Asking for the input name and the output series name that the command
// line left out, and the floppy questions for a series on a drive.
#ifndef FENWIX_CONSOLE_NAME_QUESTIONS_H_
#define FENWIX_CONSOLE_NAME_QUESTIONS_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// One entry of the input name into inputName; an empty one ends the run.
void askInputName(SplitJob& job, Platform& os);

// One entry of the series name into outputName. An empty one takes the
// input's whole name as the stem (the stream's stem for a stream) before
// the first output file, and ends the run after it.
void askSeriesName(SplitJob& job, Platform& os);

// Whether to pause before each output file and, if so, whether to size
// each to its disk.
void askFloppyQuestions(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_CONSOLE_NAME_QUESTIONS_H_
