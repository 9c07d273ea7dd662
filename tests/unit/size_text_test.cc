#include "text/size_text.h"

#include <gtest/gtest.h>

namespace fenwix {
namespace {

struct SizeCase {
  const char* text;
  std::int64_t bytes;
};

TEST(SizeText, ReadsKOfThousandBytesWithThreePlaces) {
  const SizeCase cases[] = {
      {"360", 360000},
      {"1.44", 1440},
      {"1.5", 1500},
      {"1.", 1000},
      {".5", 500},
      {"1.4449", 1444},
      {"1.5.7", 1507},
      {"0.0001", 0},
      {"12L", 12000},
      {"", 0},
      {"abc", 0},
      {"1.x5", 1050},
      {"-5", 0},
      {"+5", 0},
      {" 5", 0},
      {".", 0},
      {"0", 0},
      {"000000000000000000000001", 1000},
      {"9223372036854775", 9223372036854775000},
      {"9223372036854775.807", INT64_MAX},
      {"9223372036854775.808", 0},
      {"9223372036854776", 0},
      {"99999999999999999999999999999999999999999999999999", 0},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(parseSizeK(c.text), c.bytes) << "text \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace fenwix
