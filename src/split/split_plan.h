// Working out the size of each output file and their number, one from the
// other and the input's length.
#ifndef FENWIX_SPLIT_SPLIT_PLAN_H_
#define FENWIX_SPLIT_SPLIT_PLAN_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The number of pieces of maxSize bytes (above 0) that hold length bytes,
// kept to its low 16 bits.
std::int16_t countForSize(std::int64_t length, std::int64_t maxSize);
// The size of each of fileCount pieces (above 0) that hold length bytes.
std::int64_t sizeForCount(std::int64_t length, std::int16_t fileCount);

// The plan for a stream, whose length is unknown: more than one piece, so
// that the closing questions are those of several pieces.
inline constexpr std::int16_t streamFileCount = 2;

// With maxSize or fileCount set, works out the other from the input's
// length (a size wins over a count given as well); leaves the input at its
// start. A length that cannot be measured ends the run with error 11. A
// stream, which always has a size here, is planned as streamFileCount.
// False when the pieces planned do not fit between the number of the
// first piece, which is open, and 999: the line that says so is on
// standard error, nothing is written into the piece, and the caller asks
// for other limits or ends the run. Pieces sized to each disk are not
// held to a count here: each disk gives its own size.
bool planSplit(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_SPLIT_PLAN_H_
