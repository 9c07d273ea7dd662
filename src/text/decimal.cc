/*
 * Converts between decimal text and integers. Both readers step over one optional sign with the
 * same helper and stop at the first character that is not a digit; one clamps and flags a number
 * that is too large, the other wraps it to 16 bits. The writer finds the end of an existing text
 * and adds digits there.
 */
#include "text/decimal.h"

#include <cstdint>
#include <limits>

namespace fenwix {

namespace {

// Past the sign; tells whether it was '-'.
const char* startOfDigits(const char* text, bool& negative) {
  const char* at = text;
  negative = false;
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  return at;
}

const char* pastBlanks(const char* text) {
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) {
    ++at;
  }
  return at;
}

}  // namespace

DecimalRead readDecimal(const char* text) {
  DecimalRead result;
  bool negative = false;
  const char* at = startOfDigits(text, negative);
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const int digit = *at - '0';
    // Checked before multiplying, so a long run of digits never overflows.
    if (value > (limit - digit) / 10) {
      result.overflow = true;
      // The clamped value fails the check at each further digit too, so it stays at the limit
      // while the rest of the digits are passed. After 922337203685477580 a last digit 7 still
      // fits, an 8 does not.
      value = limit;
      continue;
    }
    value = value * 10 + digit;
  }
  result.value = negative ? -value : value;
  return result;
}

std::int16_t readDecimalLow16(const char* text) {
  bool negative = false;
  const char* at = startOfDigits(pastBlanks(text), negative);
  // Arithmetic modulo 2^16 gives the low bits of any longer number.
  std::uint16_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = static_cast<std::uint16_t>(value * 10u +
                                       static_cast<unsigned>(*at - '0'));
  }
  if (negative) {
    // Negation modulo 2^16: "-1" gives 65535, which the last cast reads as -1.
    value = static_cast<std::uint16_t>(0u - value);
  }
  return static_cast<std::int16_t>(value);
}

std::int16_t low16(std::int64_t value) {
  const auto bits =
      static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
  return static_cast<std::int16_t>(bits);
}

void appendDecimal(char* text, std::int64_t value) {
  char digits[24];
  int length = 0;
  auto rest = static_cast<std::uint64_t>(value < 0 ? 0 : value);
  // Digits come out lowest first and are copied backwards below; testing at the end gives 0 its
  // one digit.
  do {
    digits[length++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  char* end = text;
  while (*end != '\0') {
    ++end;
  }
  while (length > 0) {
    *end++ = digits[--length];
  }
  *end = '\0';
}

}  // namespace fenwix
