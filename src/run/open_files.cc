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
  }
  if (os.fileExists(job.outputName)) {
    reportError(job, os, ErrorCode::OutputExists);
    if (job.batch) {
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
