#include "console/limit_question.h"

#include "console/prompts.h"
#include "job/errors.h"
#include "text/decimal.h"
#include "text/size_text.h"

namespace fenwix {

namespace {

constexpr std::int16_t entryChars = 9;

// The prompt is written once; every further entry starts on the line after
// the one before. The entry is one size, unit and all: "1.5.7" or "10MK"
// is asked for again rather than guessed at.
void askMaxSize(SplitJob& job, Platform& os) {
  static const char question[] = "What is the maximum size in K bytes? ";
  writeOutText(os, question);
  char entry[entryChars + 1];
  do {
    readLine(os, entry, entryChars, true, question);
    job.maxSize = parseWholeSize(entry);
  } while (job.maxSize == 0);
}

// A count whose low 16 bits are not a positive number cannot be split into,
// so it is asked for again like 0.
void askFileCount(SplitJob& job, Platform& os) {
  static const char question[] = "How many files do you want to create? ";
  writeOutText(os, question);
  char entry[entryChars + 1];
  do {
    readLine(os, entry, entryChars, true, question);
    job.fileCount = low16(readDecimal(entry).value);
  } while (job.fileCount <= 0);
}

// A stream has no length to divide by a number of files.
void refuseFileCount(SplitJob& job, Platform& os) {
  job.fileCount = 0;
  reportError(job, os, ErrorCode::CountNeedsLength);
  if (job.batch) {
    failRun(job, os, RunEndingError::ShowSyntax);
  }
}

}  // namespace

void askLimit(SplitJob& job, Platform& os) {
  if (job.inputIsStream && job.maxSize == 0 && job.fileCount != 0) {
    refuseFileCount(job, os);
  }
  while (job.maxSize == 0 && job.fileCount == 0) {
    if (askChoice(os, "Do you want to limit the (S)ize or (N)umber of files?",
                  'S', 'N')) {
      askMaxSize(job, os);
    } else if (job.inputIsStream) {
      refuseFileCount(job, os);
    } else {
      askFileCount(job, os);
    }
  }
}

}  // namespace fenwix
