#include "text/size_text.h"

#include <limits>

namespace fenwix {

namespace {

constexpr std::int64_t largestSize = std::numeric_limits<std::int64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Unit {
  std::int64_t bytes = 1000;
  std::size_t length = 0;
};

// The longest unit that stands at the start of text: "MiB" before "MB"
// before "M", so that "10MBL" is 10 MB and the letter L. A bare number is
// in K, as it always was.
Unit readUnit(const char* text) {
  std::int64_t decimal = 0;
  int binaryShift = 0;
  switch (upperCased(text[0])) {
    case 'K':
      decimal = 1000;
      binaryShift = 10;
      break;
    case 'M':
      decimal = 1000 * 1000;
      binaryShift = 20;
      break;
    case 'G':
      decimal = 1000 * 1000 * 1000;
      binaryShift = 30;
      break;
    case 'T':
      decimal = std::int64_t{1000} * 1000 * 1000 * 1000;
      binaryShift = 40;
      break;
    default:
      return Unit{};
  }
  if (upperCased(text[1]) == 'I' && upperCased(text[2]) == 'B') {
    return Unit{.bytes = std::int64_t{1} << binaryShift, .length = 3};
  }
  if (upperCased(text[1]) == 'B') {
    return Unit{.bytes = decimal, .length = 2};
  }
  return Unit{.bytes = decimal, .length = 1};
}

// The whole bytes of 0.DECIMALS units, worked exactly however many
// decimals there are: the decimals are multiplied by the unit from the last
// one up, as on paper, and what carries out past the first is the answer.
// Each step stays below ten units, far inside 64 bits.
std::int64_t decimalBytes(const char* decimals, std::size_t count,
                          std::int64_t unit) {
  std::int64_t carry = 0;
  for (std::size_t i = count; i > 0; --i) {
    carry = ((decimals[i - 1] - '0') * unit + carry) / 10;
  }
  return carry;
}

}  // namespace

SizeRead readSize(const char* text) {
  std::size_t at = 0;
  std::int64_t whole = 0;
  bool tooLarge = false;
  for (; isDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    if (whole > (largestSize - digit) / 10) {
      tooLarge = true;
    } else {
      whole = whole * 10 + digit;
    }
  }
  const char* decimals = text + at;
  std::size_t decimalCount = 0;
  if (text[at] == '.') {
    ++at;
    decimals = text + at;
    for (; isDigit(text[at]); ++at) {
      ++decimalCount;
    }
  }
  // A '.' alone, or nothing at all, is no number, and a unit needs one.
  if (at == 0 || (at == 1 && text[0] == '.')) {
    return SizeRead{};
  }
  const Unit unit = readUnit(text + at);
  const std::size_t length = at + unit.length;
  if (tooLarge || whole > largestSize / unit.bytes) {
    return SizeRead{.bytes = 0, .length = length};
  }
  const std::int64_t wholeBytes = whole * unit.bytes;
  const std::int64_t partBytes =
      decimalBytes(decimals, decimalCount, unit.bytes);
  if (partBytes > largestSize - wholeBytes) {
    return SizeRead{.bytes = 0, .length = length};
  }
  return SizeRead{.bytes = wholeBytes + partBytes, .length = length};
}

std::int64_t parseWholeSize(const char* text) {
  const SizeRead size = readSize(text);
  return text[size.length] == '\0' ? size.bytes : 0;
}

}  // namespace fenwix
