// The copy engine: fills the numbered output files from the input through
// one buffer of a block, ending each piece at its budget or on a line or
// page boundary, with the end-of-file cut and the trim of repeated end
// bytes.
#ifndef FENWIX_SPLIT_COPY_ENGINE_H_
#define FENWIX_SPLIT_COPY_ENGINE_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// Opens the next output file of the series after job.outputName, or ends
// the run; supplied by the run, which may ask the user on the way.
using OutputOpener = void (*)(SplitJob& job, Platform& os);

// "Writing " and the current output name: the progress line of a piece,
// written before any byte goes into it.
void announceOutput(SplitJob& job, Platform& os);

// Copies the whole input into the series, from the open first output file
// on, with openNext for each further one; returns with the last output
// file still open.
void copyAndSplit(SplitJob& job, Platform& os, OutputOpener openNext);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_COPY_ENGINE_H_
