#include "console/output_questions.h"

#include "console/prompts.h"
#include "job/errors.h"
#include "platform/name_output.h"

namespace fenwix {

void pauseForDisk(SplitJob& job, Platform& os) {
  if (job.outputName[1] != ':') {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  static const char prompt[] = "Insert disk and press any key.\a";
  if (job.diskPauses < UINT32_MAX) {
    ++job.diskPauses;
  }
  writeOutLiteral(os, "Next: ");
  writeNameOut(os, job.outputName);
  writeOutLiteral(os, "\n");
  writeOutText(os, prompt);
  if (os.readKey() == keyEscape) {
    endAtEscape(os, prompt);
  }
  os.clearPromptRow();
}

bool askToOverwrite(Platform& os) {
  return askYesNo(os, "Do you want to write over this file?");
}

}  // namespace fenwix
