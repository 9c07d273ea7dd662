#include "split/split_plan.h"

#include <cstring>

#include "job/errors.h"
#include "text/decimal.h"
#include "text/piece_name.h"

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

namespace {

// "fenwix: 1500 pieces of 40 K; this series holds at most 999", with the
// count asked for first when the size came from it.
void refusePlan(Platform& os, std::int16_t countAsked, std::int64_t pieces,
                std::int64_t size, int room) {
  char line[200] = "fenwix: ";
  if (countAsked != 0) {
    appendDecimal(line, countAsked);
    std::strcat(line, " files asked for: ");
  }
  appendDecimal(line, pieces);
  std::strcat(line, " pieces of ");
  const bool inK = size % 1000 == 0;
  appendDecimal(line, inK ? size / 1000 : size);
  std::strcat(line, inK ? " K" : size == 1 ? " byte" : " bytes");
  std::strcat(line, "; this series holds at most ");
  appendDecimal(line, room);
  std::strcat(line, "\n");
  os.writeErr(line, std::strlen(line));
}

}  // namespace

bool planSplit(SplitJob& job, Platform& os) {
  if (job.inputIsStream) {
    job.fileCount = streamFileCount;
    return true;
  }
  const std::int64_t length = os.seekToEnd(job.input);
  if (length < 0 || !os.seekToStart(job.input)) {
    failRun(job, os, RunEndingError::ReadFailed);
  }
  const std::int16_t countAsked = job.maxSize == 0 ? job.fileCount : 0;
  if (job.maxSize != 0) {
    job.fileCount = countForSize(length, job.maxSize);
  } else {
    job.maxSize = sizeForCount(length, job.fileCount);
  }
  // Pieces sized to each disk take the room of their own disk, which the
  // first one says nothing about: such a series ends at 999 if it must.
  if (job.fitToDisk != 0) {
    return true;
  }
  // Counted whole, not in the 16 bits fileCount keeps: the pieces the copy
  // will make of the bytes, however the count was given (a count above
  // the length gives pieces of one byte, one per byte).
  const std::int64_t pieces =
      job.maxSize > 0 ? length / job.maxSize + (length % job.maxSize != 0) : 0;
  const int room = lastPieceNumber + 1 - readSeriesStart(job.outputName).number;
  if (pieces <= room) {
    return true;
  }
  refusePlan(os, countAsked, pieces, job.maxSize, room);
  return false;
}

}  // namespace fenwix
