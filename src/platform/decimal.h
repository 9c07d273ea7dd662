// Reading a decimal number from the start of a text.
#ifndef FENWIX_PLATFORM_DECIMAL_H_
#define FENWIX_PLATFORM_DECIMAL_H_

#include <cstdint>

namespace fenwix {

struct DecimalRead {
  std::int64_t value = 0;  // 0 when there are no digits
  bool overflow = false;   // the digits do not fit in 63 bits
  // The value with its sign, modulo 2^64 and never saturated, for readers
  // that keep only its low bits however long the number.
  std::uint64_t wrapped = 0;
};

// An optional '+' or '-', then digits up to the first other character.
// skipBlanks allows leading white space first.
DecimalRead readDecimal(const char* text, bool skipBlanks);

// The low 16 bits of a value, as a signed number.
std::int16_t low16(std::int64_t value);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_DECIMAL_H_
