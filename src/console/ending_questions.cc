/*
 * Sets the ending flags through yes/no questions, the second of each pair asked only after a no to
 * the first.
 */
#include "console/ending_questions.h"

#include "console/prompts.h"

namespace fenwix {

void askEndingOptions(SplitJob& job, Platform& os) {
  if (job.batch || job.optionArgs != 0) {
    return;
  }
  if (job.fileCount == 1) {
    job.stopAtEof =
        askYesNo(os, "Do you want to stop at the first EOF character?");
    if (!job.stopAtEof) {
      job.trimDuplicates = askYesNo(
          os,
          "Do you want to remove duplicate characters at the end of the "
          "file?");
    }
    return;
  }
  // After a yes here lineEnd is not asked and keeps the value it already had.
  job.pageEnd = askYesNo(
      os, "Do you want the output files to end on an even page boundary?");
  if (!job.pageEnd) {
    job.lineEnd = askYesNo(
        os, "Do you want the output files to end on an even line boundary?");
  }
}

}  // namespace fenwix
