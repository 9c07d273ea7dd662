// Sizes as a user types them: a number with an optional unit, such as 360
// (K of 1000 bytes), 1.44, 10M, 1.5G or 4GiB.
#ifndef FENWIX_TEXT_SIZE_TEXT_H_
#define FENWIX_TEXT_SIZE_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

struct SizeRead {
  // The whole bytes the size comes to, rounded down; 0 when the text holds
  // no size, or one too large for 63 bits.
  std::int64_t bytes = 0;
  // The characters of the size text from the start: digits, one '.' and
  // its decimals, and one unit. What follows them is not looked at.
  std::size_t length = 0;
};

// Digits with an optional '.' and decimals, then an optional unit in any
// case: none, K or KB for 1000 bytes, M/MB, G/GB, T/TB for 10^6 to 10^12,
// KiB, MiB, GiB, TiB for 2^10 to 2^40. "1.44" is 1440 bytes, "10ML" is
// 10^7 bytes of length 3.
SizeRead readSize(const char* text);

// The whole text as one size: 0 when anything follows the size text.
std::int64_t parseWholeSize(const char* text);

}  // namespace fenwix

#endif  // FENWIX_TEXT_SIZE_TEXT_H_
