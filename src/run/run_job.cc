#include "run/run_job.h"

#include <cstdio>
#include <cstring>

#include "console/ending_questions.h"
#include "console/limit_question.h"
#include "job/errors.h"
#include "job/split_job.h"
#include "run/open_files.h"
#include "run/options.h"
#include "split/copy_engine.h"
#include "split/series_files.h"
#include "split/split_plan.h"
#include "text/piece_name.h"

namespace fenwix {

namespace {

// A piece numbered after the last one, left by an earlier and longer run
// of the same series, would be taken in by "cat NAME.*" with the new ones.
void warnOfStalePiece(const SplitJob& job, Platform& os) {
  if (job.outputsOpened == 0 || job.outputName[0] == '\0') {
    return;
  }
  char next[nameBufferSize];
  nextPieceName(job.outputName, next);
  if (std::strcmp(next, job.outputName) != 0 && os.fileExists(next) &&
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
  writeOutLiteral(os, titleLine);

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

  askLimit(job, os);
  planSplit(job, os);
  askEndingOptions(job, os);
  copyAndSplit(job, os, openNextOutput);

  os.closeFile(job.input);
  job.input = noFile;
  // The user may take the last disk out as soon as the program ends.
  if (job.floppyPause && job.output != noFile &&
      !os.flushToMedium(job.output, job.outputName)) {
    failCall(job, os, RunEndingError::WriteFailed, job.outputName);
  }
  const bool closed = os.closeFile(job.output);
  job.output = noFile;
  if (closed) {
    warnOfStalePiece(job, os);
    tellPiecesAndPauses(job, os);
  }
  return closed ? 0 : 255;
}

}  // namespace fenwix
