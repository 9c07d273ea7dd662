/*
 * Takes each recovery file through prompt, medium check and write, lending it job.outputName for
 * that round, and calls finishMediaRecovery even when planning returns false.
 */
#include "run/media_recovery_run.h"

#include <cstring>

#include "console/output_questions.h"
#include "job/errors.h"
#include "split/copy_engine.h"
#include "split/recovery_files.h"
#include "split/recovery_media.h"
#include "split/series_files.h"

namespace fenwix {

void writeRecoveryMedia(SplitJob& job, Platform& os) {
  if (!planMediaRecovery(job, os)) {
    finishMediaRecovery(job, os);
    return;
  }
  // Each name is built from this copy, as job.outputName already holds a recovery name from the
  // second round on.
  char lastPiece[nameBufferSize];
  std::strcpy(lastPiece, job.outputName);
  const int files = job.recoveryCount;
  for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(files);
       ++index) {
    // Volumes follow the index in the set's numbering of its files.
    recoveryFileName(lastPiece, static_cast<int>(index) + 1, files,
                     job.outputName);
    if (job.outputName[0] == '\0') {
      failRun(job, os, RunEndingError::WriteFailed);
    }
    pauseForDisk(job, os);
    // Room is checked only once a medium is ready, and both are checked again after each new
    // prompt.
    while (!mediumReady(job, os) || !recoveryMediumFits(job, os, index)) {
      pauseForDisk(job, os);
    }
    announceOutput(job, os);
    writeRecoveryFile(job, os, index);
  }
  std::strcpy(job.outputName, lastPiece);
  finishMediaRecovery(job, os);
}

}  // namespace fenwix
