#include "split/split_plan.h"

#include <cstring>

#include "console/prompts.h"
#include "platform/decimal.h"
#include "run/errors.h"
#include "split/size_text.h"

namespace fenwix {

namespace {

constexpr std::int16_t entryChars = 9;

// The prompt is written once; every further entry starts on the line after
// the one before.
void askMaxSize(SplitJob& job, Platform& os) {
  writeOutText(os, "What is the maximum size in K bytes? ");
  char entry[entryChars + 1];
  do {
    readLine(os, entry, entryChars, true);
    job.maxSize = parseSizeK(entry);
  } while (job.maxSize == 0);
}

// A count whose low 16 bits are not a positive number cannot be split into,
// so it is asked for again like 0.
void askFileCount(SplitJob& job, Platform& os) {
  writeOutText(os, "How many files do you want to create? ");
  char entry[entryChars + 1];
  do {
    readLine(os, entry, entryChars, true);
    job.fileCount = low16(readDecimal(entry, false).value);
  } while (job.fileCount <= 0);
}

}  // namespace

std::int16_t countForSize(std::int64_t length, std::int64_t maxSize) {
  std::int64_t count = length / maxSize;
  if (length % maxSize != 0) {
    ++count;
  }
  return low16(count);
}

std::int64_t sizeForCount(std::int64_t length, std::int16_t fileCount) {
  std::int64_t size = length / fileCount;
  if (length % fileCount != 0) {
    ++size;
  }
  return size;
}

void planSplit(SplitJob& job, Platform& os) {
  if (job.maxSize == 0 && job.fileCount == 0) {
    if (askChoice(os, "Do you want to limit the (S)ize or (N)umber of files?",
                  'S', 'N') == 1) {
      askMaxSize(job, os);
    } else {
      askFileCount(job, os);
    }
  }

  const std::int64_t length = os.seekToEnd(job.input);
  if (length < 0 || !os.seekToStart(job.input)) {
    reportError(job, os, ErrorCode::ReadFailed);
  }

  // A size wins over a count given as well.
  if (job.maxSize != 0) {
    job.fileCount = countForSize(length, job.maxSize);
  } else {
    job.maxSize = sizeForCount(length, job.fileCount);
  }
}

}  // namespace fenwix
