/*
 * Reads the digits in one pass into two results, one clamped at the 63-bit limit and one wrapping
 * modulo 2^64, while low16 cuts a value to 16 bits.
 */
#include "platform/decimal.h"

#include <cstdint>
#include <limits>

namespace fenwix {

DecimalRead readDecimal(const char* text, bool skipBlanks) {
  DecimalRead result;
  const char* at = text;
  if (skipBlanks) {
    while (*at == ' ' || (*at >= '\t' && *at <= '\r')) {
      ++at;
    }
  }
  bool negative = false;
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const int digit = *at - '0';
    result.wrapped = result.wrapped * 10 + static_cast<std::uint64_t>(digit);
    // Checked before multiplying, so a long run of digits never overflows.
    if (value > (limit - digit) / 10) {
      result.overflow = true;
      // Once clamped, value fails the check at every further digit, so the loop runs on only to
      // feed wrapped.
      value = limit;
      continue;
    }
    value = value * 10 + digit;
  }
  result.value = negative ? -value : value;
  if (negative) {
    // Unsigned negation wraps: "-1" gives 2^64 - 1.
    result.wrapped = 0 - result.wrapped;
  }
  return result;
}

std::int16_t low16(std::int64_t value) {
  const auto bits = static_cast<std::uint16_t>(
      static_cast<std::uint64_t>(value) & 0xFFFFu);
  // 40000 comes out as -25536.
  return static_cast<std::int16_t>(bits);
}

}  // namespace fenwix
