#include "run/run_job.h"

#include <cstdio>
#include <cstring>

#include "console/ending_questions.h"
#include "console/limit_question.h"
#include "job/errors.h"
#include "job/split_job.h"
#include "run/open_files.h"
#include "run/options.h"
#include "run/series_reading.h"
#include "split/copy_engine.h"
#include "split/piece_sums.h"
#include "split/recovery_files.h"
#include "split/series_files.h"
#include "split/split_plan.h"
#include "text/piece_name.h"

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

// A piece numbered after the last one, left by an earlier and longer run
// of the same series, would be taken in by "cat NAME.*" with the new ones.
void warnOfStalePiece(const SplitJob& job, Platform& os) {
  if (job.outputsOpened == 0 || job.outputName[0] == '\0') {
    return;
  }
  char next[nameBufferSize];
  // After piece 999 the series has no next piece.
  if (nextPieceName(job.outputName, next, sizeof next) && os.fileExists(next) &&
      !os.createdByThisRun(next)) {
    writeReason(os, next,
                "left from an earlier run of this series; joining the pieces "
                "with a pattern would take it in");
  }
}

// "Wrote 3 pieces after 4 disk pauses": the media in the drawer against
// the prompts the user saw. Only for a person at a terminal; a log keeps
// the transcript it always had.
void tellPiecesAndPauses(const SplitJob& job, Platform& os) {
  if (!job.floppyPause || !os.outputIsTerminal()) {
    return;
  }
  char line[80];
  const int length =
      std::snprintf(line, sizeof line, "Wrote %lu %s after %lu disk %s\n",
                    static_cast<unsigned long>(job.outputsOpened),
                    job.outputsOpened == 1 ? "piece" : "pieces",
                    static_cast<unsigned long>(job.diskPauses),
                    job.diskPauses == 1 ? "pause" : "pauses");
  if (length > 0) {
    os.writeOut(line, static_cast<std::size_t>(length));
  }
}

}  // namespace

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
  if (job.recoveryCount > 0) {
    startRecovery(job, os);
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

  planWithinSeries(job, os);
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
    }
    // The set is written before the list and named after it: a run that
    // fails at either leaves neither.
    if (job.recoveryCount > 0) {
      writeRecoveryFromFolder(job, os);
    }
    if (job.writeSums) {
      finishSums(job, os);
    }
    closeRecoveryFiles(job, os);
    warnOfStalePiece(job, os);
    tellPiecesAndPauses(job, os);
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
