#include "run/run_job.h"

#include "console/ending_questions.h"
#include "console/limit_question.h"
#include "job/errors.h"
#include "job/split_job.h"
#include "run/open_files.h"
#include "run/options.h"
#include "run/series_reading.h"
#include "split/copy_engine.h"
#include "split/piece_sums.h"
#include "split/series_files.h"
#include "split/split_plan.h"

namespace fenwix {

int runJob(Platform& os, int argc, const char* const* argv) {
  if (answerInfoRequest(os, argc, argv)) {
    return 0;
  }
  SplitJob job;
  // A join to standard output keeps it for the data from the start: the
  // title and every message go to standard error.
  if (joinsToStandardOutput(os, argc, argv)) {
    job.output = os.standardOutputForData();
  }
  writeOutLiteral(os, titleLine);
  if (refuseUnknownOption(os, argc, argv)) {
    return 1;
  }

  parseCommandLine(job, os, argc, argv);
  if (job.joinSeries || job.checkSeries) {
    return readSeriesBack(job, os);
  }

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

  askLimit(job, os);
  planSplit(job, os);
  askEndingOptions(job, os);
  if (job.writeSums) {
    startSums(job, os);
  }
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
    if (job.writeSums) {
      sumPiece(job, os, job.outputName);
      finishSums(job, os);
    }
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
