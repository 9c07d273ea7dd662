#include "split/split_plan.h"

#include "job/errors.h"
#include "text/decimal.h"

namespace fenwix {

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
  if (job.inputIsStream) {
    job.fileCount = streamFileCount;
    return;
  }
  const std::int64_t length = os.seekToEnd(job.input);
  if (length < 0 || !os.seekToStart(job.input)) {
    failRun(job, os, RunEndingError::ReadFailed);
  }
  if (job.maxSize != 0) {
    job.fileCount = countForSize(length, job.maxSize);
  } else {
    job.maxSize = sizeForCount(length, job.fileCount);
  }
}

}  // namespace fenwix
