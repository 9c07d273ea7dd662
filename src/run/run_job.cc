#include "run/run_job.h"

#include "console/ask_names.h"
#include "console/prompts.h"
#include "run/errors.h"
#include "run/options.h"
#include "split/copy_engine.h"
#include "split/output_series.h"
#include "split/split_plan.h"

namespace fenwix {

void askEndingOptions(SplitJob& job, Platform& os) {
  if (job.batch != 0 || job.optionArgs != 0) {
    return;
  }
  if (job.fileCount == 1) {
    job.stopAtEof = static_cast<std::uint8_t>(
        askYesNo(os, "Do you want to stop at the first EOF character?"));
    if (job.stopAtEof == 0) {
      job.trimDuplicates = static_cast<std::uint8_t>(askYesNo(
          os,
          "Do you want to remove duplicate characters at the end of the "
          "file?"));
    }
    return;
  }
  job.pageEnd = static_cast<std::uint8_t>(askYesNo(
      os, "Do you want the output files to end on an even page boundary?"));
  if (job.pageEnd == 0) {
    job.lineEnd = static_cast<std::uint8_t>(askYesNo(
        os, "Do you want the output files to end on an even line boundary?"));
  }
}

int runJob(Platform& os, int argc, const char* const* argv) {
  SplitJob job;
  os.writeOut(titleLine, sizeof titleLine - 1);

  parseCommandLine(job, os, argc, argv);

  if (job.inputName[0] != '\0') {
    openInput(job, os);
    if (job.outputName[0] != '\0') {
      openNextOutput(job, os);
    }
  }

  if (job.batch != 0) {
    checkBatchSettings(job, os);
  } else {
    askNames(job, os);
  }

  planSplit(job, os);
  askEndingOptions(job, os);
  copyAndSplit(job, os);

  os.closeFile(job.input);
  job.input = noFile;
  // The user may take the last disk out as soon as the program ends.
  if (job.floppyPause != 0 && job.output != noFile &&
      !os.flushToMedium(job.output, job.outputName)) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  const bool closed = os.closeFile(job.output);
  job.output = noFile;
  return closed ? 0 : 255;
}

}  // namespace fenwix
