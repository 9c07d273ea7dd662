// Writing the pieces side by side: when a run's pieces are fixed in advance
// by the bytes alone, their ends are planned first and several workers then
// copy the input's whole blocks into them at once, each its own byte
// ranges at explicit offsets. Every file, every line of the transcript and
// every exit status stay those of the block-by-block copy.
#ifndef FENWIX_SPLIT_SIDE_BY_SIDE_H_
#define FENWIX_SPLIT_SIDE_BY_SIDE_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"
#include "split/copy_routes.h"

namespace fenwix {

// Where the block-by-block copy goes on after the side-by-side part: at
// offset of the input, with budget left for the current output file; when
// switchPending, that file is complete and the next one, opened only if a
// byte follows, gets budget.
struct CopyTail {
  std::int64_t offset = 0;
  std::int64_t budget = 0;
  bool switchPending = false;
};

// Copies the input's whole blocks (length bytes, as the copy measured
// them) into their pieces side by side when routes leave that way open and
// the platform allows it (a regular input, a local lazily allocating
// output filesystem with room for the rest, every planned piece name free,
// a thread to be had) and returns true, with the last piece open as the
// current output file, both positions at the tail and the progress lines
// written. False when it does nothing. A failure ends the run exactly as
// the block-by-block copy would have ended it.
bool copySideBySide(SplitJob& job, Platform& os, const CopyRoutes& routes,
                    std::int64_t length, CopyTail& tail);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_SIDE_BY_SIDE_H_
