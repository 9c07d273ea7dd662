#include "text/size_text.h"

#include <limits>

namespace fenwix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t parseSizeK(const char* text) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();

  // The whole K, with the thousandths appended as three more digits, is the
  // byte count; so the value is built digit by digit like one number.
  std::int64_t bytes = 0;
  const char* at = text;
  auto appendDigit = [&bytes](int digit) {
    if (bytes > (limit - digit) / 10) {
      return false;
    }
    bytes = bytes * 10 + digit;
    return true;
  };

  for (; isDigit(*at); ++at) {
    if (!appendDigit(*at - '0')) {
      return 0;
    }
  }

  // Three places after a '.', any non-digit counting as 0; places past the
  // end of the text count as 0 too, and the rest of the text is ignored.
  const bool hasPlaces = *at == '.';
  if (hasPlaces) {
    ++at;
  }
  for (int place = 0; place < 3; ++place) {
    int digit = 0;
    if (hasPlaces && *at != '\0') {
      if (isDigit(*at)) {
        digit = *at - '0';
      }
      ++at;
    }
    if (!appendDigit(digit)) {
      return 0;
    }
  }
  return bytes;
}

}  // namespace fenwix
