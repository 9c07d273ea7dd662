#include "run/open_files.h"

#include "console/name_questions.h"
#include "console/output_questions.h"
#include "job/errors.h"
#include "split/series_files.h"

namespace fenwix {

namespace {

enum class Attempt { created, keptInBatch, declined };

// One try at the next output file under outputName.
Attempt tryNextOutput(SplitJob& job, Platform& os) {
  numberNextOutput(job, os);
  if (job.floppyPause) {
    pauseForDisk(job, os);
    // Between two media: a piece must never go into the bare folder on the
    // system disk, hidden once the next medium is mounted over it, nor be
    // made empty on a medium that is still the full one.
    while (!mediumReady(job, os)) {
      pauseForDisk(job, os);
    }
  }
  if (os.fileExists(job.outputName)) {
    reportError(job, os, ErrorCode::OutputExists);
    // A piece this run wrote itself (the numbering come round after 999,
    // or a new series naming this run's files) is never offered: written
    // over, the series could no longer be joined. It is refused as in a
    // batch run, and the write that follows fails.
    if (job.batch || os.createdByThisRun(job.outputName)) {
      return Attempt::keptInBatch;
    }
    if (!askToOverwrite(os)) {
      job.outputName[0] = '\0';
      return Attempt::declined;
    }
    removeForOverwrite(job, os);
  }
  createOutput(job, os);
  return Attempt::created;
}

}  // namespace

void openNextOutput(SplitJob& job, Platform& os) {
  // Each new series is a fresh entry, with the floppy questions for a name
  // on a drive.
  while (tryNextOutput(job, os) == Attempt::declined &&
         job.outputsOpened != 0) {
    askSeriesName(job, os);
    if (job.outputName[1] == ':') {
      askFloppyQuestions(job, os);
    }
  }
}

void askMissingNames(SplitJob& job, Platform& os) {
  while (job.inputName[0] == '\0') {
    askInputName(job, os);
    openInput(job, os);
  }
  // Only the first name asked gets the floppy questions.
  bool firstName = true;
  while (job.outputName[0] == '\0') {
    askSeriesName(job, os);
    if (firstName && job.outputName[1] == ':') {
      askFloppyQuestions(job, os);
    }
    firstName = false;
    openNextOutput(job, os);
  }
}

}  // namespace fenwix
