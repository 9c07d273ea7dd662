// Reading decimal numbers: the whole value with its overflow, and the low
// 16 bits of any number of digits.
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fenwix {
namespace {

// Parsing stops at the first character that does not fit, and what was read so far is the value:
// "12x3" gives 12, while "+-5" gives 0 because no digit follows the first sign.
TEST(Decimal, ReadsASignAndDigitsUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    std::int64_t value;
    // Tells a clamped value from a real one: INT64_MAX itself reads with false, one more gives the
    // same value with true. Negative numbers clamp to -INT64_MAX, not INT64_MIN.
    bool overflow;
  };
  const Case cases[] = {
      {"", 0, false},
      {"0", 0, false},
      {"123", 123, false},
      {"0042", 42, false},
      {"+5", 5, false},
      {"-5", -5, false},
      {"12x3", 12, false},
      {"3.5", 3, false},
      // Blanks are not passed over: they end the number before it starts.
      {" 5", 0, false},
      {"\t5", 0, false},
      {"-", 0, false},
      {"+-5", 0, false},
      {"9223372036854775807", INT64_MAX, false},
      {"-9223372036854775807", -INT64_MAX, false},
      {"9223372036854775808", INT64_MAX, true},
      {"99999999999999999999999", INT64_MAX, true},
      {"-99999999999999999999999", -INT64_MAX, true},
  };
  for (const Case& c : cases) {
    const DecimalRead read = readDecimal(c.text);
    EXPECT_EQ(read.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(read.overflow, c.overflow) << '"' << c.text << '"';
  }
}

TEST(Decimal, Low16PassesOverBlanksAndKeepsTheLowBitsOfAnyLength) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  // The result wraps instead of clamping: 65535 is 0xFFFF, so -1, and 65537 is 0x10001, so 1. A 1
  // followed by twenty zeros is a multiple of 65536, which leaves 0.
  const Case cases[] = {
      {"", 0},
      {"x", 0},
      {"1", 1},
      {"007", 7},
      {" +12", 12},
      {"\t\n\v\f\r -5", -5},
      {"32767", 32767},
      {"32768", -32768},
      {"65535", -1},
      {"65537", 1},
      {"-65537", -1},
      {"100000000000000000000", 0},
      {"1000000000000000000001", 1},
      {"-100000000000000000001", -1},
      {"12 34", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readDecimalLow16(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(Decimal, Low16OfAValue) {
  // INT64_MIN has only its top bit set, so its low 16 bits are 0.
  const std::pair<std::int64_t, std::int16_t> cases[] = {
      {0, 0},
      {1, 1},
      {-1, -1},
      {32767, 32767},
      {32768, -32768},
      {65537, 1},
      {0x12345678, 0x5678},
      {INT64_MIN, 0},
  };
  for (const auto& [value, low] : cases) {
    EXPECT_EQ(low16(value), low) << value;
  }
}

}  // namespace
}  // namespace fenwix
