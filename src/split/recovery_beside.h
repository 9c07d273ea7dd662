// The recovery set of a split into a folder, folded from the input while
// the workers copy it side by side, so that the set costs no second
// reading of the pieces after them. Threads of their own read every
// planned piece's bytes from the input, a window at every piece's offset
// at a time, take each piece's checksums and fold the window into the
// recovery slices; each window of the slices is hashed and written into
// its volume as soon as every piece has been folded into it, and its
// memory then takes a later window, so that the set stays within its
// memory whatever the piece size.
//
// It is only a faster way to the same files: where it cannot be had (no
// threads, no files, a read that fails), or the pieces listed at the end
// are not the pieces it planned for (an input that grew, say), or the
// input was written to while it was read, its work is dropped and the set
// is made from the pieces after all.
#ifndef FENWIX_SPLIT_RECOVERY_BESIDE_H_
#define FENWIX_SPLIT_RECOVERY_BESIDE_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The pieces as the copy will leave them: their complete names, where
// each one's bytes start in the input and how many it will hold.
struct PlannedSeries {
  int count = 0;
  const char* const* names = nullptr;
  const std::int64_t* starts = nullptr;
  const std::int64_t* lengths = nullptr;
};

// Before the workers start: begins folding the set of a /R run into a
// folder from input, when it can; otherwise nothing changes.
void foldRecoveryBeside(SplitJob& job, Platform& os, FileHandle input,
                        const PlannedSeries& series);

// After the last piece was listed: waits for the folding, and when its set
// is the set of the pieces listed, writes the rest of its files and puts
// them in job.recovery, as the set made from the pieces would be; true
// then. False when nothing was folded or its work was dropped.
bool takeRecoveryFoldedBeside(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_RECOVERY_BESIDE_H_
