#include "text/size_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fenwix {
namespace {

struct SizeCase {
  const char* text;
  std::int64_t bytes;
  // The characters read as the size; what follows is left to the caller.
  std::size_t length;
};

void expectAll(std::initializer_list<SizeCase> cases) {
  for (const SizeCase& c : cases) {
    const std::string copy = c.text;
    const SizeRead size = readSize(c.text);
    EXPECT_EQ(size.bytes, c.bytes) << "text \"" << c.text << "\"";
    EXPECT_EQ(size.length, c.length) << "text \"" << c.text << "\"";
    EXPECT_EQ(copy, c.text) << "the text is left as it was";
  }
}

TEST(SizeText, ANumberAloneIsInKOfThousandBytes) {
  expectAll({
      {"360", 360000, 3},
      {"1.44", 1440, 4},
      {"1.5", 1500, 3},
      {"1.", 1000, 2},
      {".5", 500, 2},
      // Whole bytes, rounded down however many decimals there are.
      {"1.4449", 1444, 6},
      {"0.0001", 0, 6},
      {"0.00199999999999999999999999", 1, 28},
      // One '.' only: the second ends the size text.
      {"1.5.7", 1500, 3},
      {"12L", 12000, 2},
      {"1.x5", 1000, 2},
      {"", 0, 0},
      {"abc", 0, 0},
      {"-5", 0, 0},
      {"+5", 0, 0},
      {" 5", 0, 0},
      {".", 0, 0},
      {"0", 0, 1},
      {"000000000000000000000001", 1000, 24},
  });
}

TEST(SizeText, EveryUnitInAnyCase) {
  expectAll({
      {"1K", 1000, 2},
      {"1kb", 1000, 3},
      {"1KiB", 1024, 4},
      {"1kib", 1024, 4},
      {"10M", 10000000, 3},
      {"10MB", 10000000, 4},
      {"10m", 10000000, 3},
      {"1MiB", 1048576, 4},
      {"1.5G", 1500000000, 4},
      {"2gb", 2000000000, 3},
      {"4GiB", 4294967296, 4},
      {"1.5GiB", 1610612736, 6},
      {"3T", 3000000000000, 2},
      {"1TB", 1000000000000, 3},
      {"1TiB", 1099511627776, 4},
      {"0.5KiB", 512, 6},
      {"0.1KiB", 102, 6},
      {"0.0009765625KiB", 1, 15},
      {"0.0009765624KiB", 0, 15},
      {".5M", 500000, 3},
      {"0M", 0, 2},
      // A unit needs a number before it.
      {"M", 0, 0},
      {".M", 0, 0},
      {"KiB", 0, 0},
  });
}

// What follows the unit is no part of the size: on the command line it is
// read as option letters again, so the longest unit is taken and no more.
TEST(SizeText, TheSizeTextEndsAfterOneUnit) {
  expectAll({
      {"10ML", 10000000, 3},
      {"10MBL", 10000000, 4},
      {"10MiBL", 10485760, 5},
      {"10KK", 10000, 3},
      // "Mi" without its B is M, and the i is left over.
      {"10Mi", 10000000, 3},
      {"10MIX", 10000000, 3},
      {"1GB/X", 1000000000, 3},
      {"5B", 5000, 1},
      {"5 M", 5000, 1},
  });
}

TEST(SizeText, TheLargestSizeIs63Bits) {
  expectAll({
      {"9223372036854775", 9223372036854775000, 16},
      {"9223372036854775.807", INT64_MAX, 20},
      {"9223372036854775.8079999", INT64_MAX, 24},
      {"9223372036854775.808", 0, 20},
      {"9223372036854776", 0, 16},
      {"9223372036854775807KB", 0, 21},
      {"8388607TiB", 9223370937343148032, 10},
      {"8388608TiB", 0, 10},
      {"8388607.999999TiB", 9223372036853676296, 17},
      {"9223372.036854775807T", INT64_MAX, 21},
      {"9223372.036854775808T", 0, 21},
      {"99999999999999999999999999999999999999999999999999", 0, 50},
      {"99999999999999999999999999999999999999999999999999G", 0, 51},
  });
}

TEST(SizeText, AWholeSizeHasNothingAfterIt) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1.44", 1440}, {"10M", 10000000}, {"4GiB", 4294967296},
      {"1.5.7", 0},   {"10MK", 0},       {"12L", 0},
      {"", 0},        {"5 ", 0},         {"0", 0},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(parseWholeSize(text), bytes) << "text \"" << text << "\"";
  }
}

}  // namespace
}  // namespace fenwix
