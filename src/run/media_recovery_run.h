// The end of a /F run with recovery files: each recovery file gets a
// medium of its own, asked for with the prompt the pieces had.
#ifndef FENWIX_RUN_MEDIA_RECOVERY_RUN_H_
#define FENWIX_RUN_MEDIA_RECOVERY_RUN_H_

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// After the last piece was closed whole and noted: plans the set from the
// pieces as they were written, then for each recovery file puts up the
// disk prompt (again while the drive holds no medium with room for it)
// and writes the file onto the medium in the drive. job.outputName names
// the last piece again afterwards.
void writeRecoveryMedia(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_RUN_MEDIA_RECOVERY_RUN_H_
