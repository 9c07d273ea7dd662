// Working out the size of each output file and their number, one from the
// other and the input's length.
#ifndef FENWIX_SPLIT_SPLIT_PLAN_H_
#define FENWIX_SPLIT_SPLIT_PLAN_H_

#include <cstdint>

#include "platform/platform.h"
#include "run/split_job.h"

namespace fenwix {

// The number of pieces of maxSize bytes (above 0) that hold length bytes,
// kept to its low 16 bits.
std::int16_t countForSize(std::int64_t length, std::int64_t maxSize);
// The size of each of fileCount pieces (above 0) that hold length bytes.
std::int64_t sizeForCount(std::int64_t length, std::int16_t fileCount);

// Asks the limit question when neither maxSize nor fileCount is set, then
// works out the other from the input's length; leaves the input at its
// start.
void planSplit(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_SPLIT_PLAN_H_
