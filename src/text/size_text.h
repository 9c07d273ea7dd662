// Sizes written in K of 1000 bytes, with up to three decimals.
#ifndef FENWIX_TEXT_SIZE_TEXT_H_
#define FENWIX_TEXT_SIZE_TEXT_H_

#include <cstdint>

namespace fenwix {

// "360" is 360000 bytes, "1.44" is 1440. Returns 0 when the text holds no
// size, or one too large for 63 bits.
std::int64_t parseSizeK(const char* text);

}  // namespace fenwix

#endif  // FENWIX_TEXT_SIZE_TEXT_H_
