#include "run/run_job.h"

#include "console/ending_questions.h"
#include "console/limit_question.h"
#include "job/errors.h"
#include "job/split_job.h"
#include "run/open_files.h"
#include "run/options.h"
#include "split/copy_engine.h"
#include "split/series_files.h"
#include "split/split_plan.h"

namespace fenwix {

namespace {

// A plan the series cannot hold is never begun: a batch run ends, and
// the user is asked for other limits.
void planWithinSeries(SplitJob& job, Platform& os) {
  askLimit(job, os);
  while (!planSplit(job, os)) {
    if (job.batch) {
      os.exitProcess(1);
    }
    job.maxSize = 0;
    job.fileCount = 0;
    askLimit(job, os);
  }
}

}  // namespace

int runJob(Platform& os, int argc, const char* const* argv) {
  if (answerInfoRequest(os, argc, argv)) {
    return 0;
  }
  SplitJob job;
  writeOutLiteral(os, titleLine);
  if (refuseUnknownOption(os, argc, argv)) {
    return 1;
  }

  parseCommandLine(job, os, argc, argv);

  if (job.inputName[0] != '\0') {
    openInput(job, os);
    if (job.outputName[0] != '\0') {
      openNextOutput(job, os);
    }
  }

  if (job.batch) {
    checkBatchSettings(job, os);
  } else {
    askMissingNames(job, os);
  }

  planWithinSeries(job, os);
  askEndingOptions(job, os);
  copyAndSplit(job, os, openNextOutput);

  os.closeFile(job.input);
  job.input = noFile;
  // The user may take the last disk out as soon as the program ends.
  if (job.floppyPause && job.output != noFile &&
      !os.flushToMedium(job.output, job.outputName)) {
    failCall(job, os, RunEndingError::WriteFailed, job.outputName);
  }
  const FileHandle last = job.output;
  job.output = noFile;
  if (os.closeFile(last)) {
    return 0;
  }
  const char* reason = os.failureReason();
  const char* keptAs = os.unfinishedNameOf(job.outputName);
  if (keptAs == nullptr) {
    // Whole, but it could not take its name: nothing bears it.
    failWithReason(job, os, RunEndingError::WriteFailed, job.outputName,
                   reason);
  }
  if (keptAs != job.outputName) {
    writeKeptUnfinished(os, job.outputName, reason, keptAs);
  }
  return 255;
}

}  // namespace fenwix
