#include "text/piece_name.h"

#include <cstring>

#include "text/decimal.h"

namespace fenwix {

namespace {

// What a drive letter less this gives its number: A is drive 1.
constexpr std::uint8_t beforeDriveA = 'A' - 1;

}  // namespace

void pieceSuffix(std::int16_t number, char suffix[3]) {
  char digits[16];
  int length = 0;
  // Written backwards: the last three characters are all that is kept.
  auto magnitude = static_cast<unsigned>(number < 0 ? -number : number);
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) {
    digits[length++] = '-';
  }
  digits[length++] = '0';
  digits[length++] = '0';
  suffix[0] = digits[2];
  suffix[1] = digits[1];
  suffix[2] = digits[0];
}

char* numberingDot(char* name) {
  char* part = name;
  if (name[0] != '\0' && name[1] == ':') {
    part = name + 2;
  }
  for (char* at = part; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') {
      part = at + 1;
    }
  }
  // "." and ".." name folders, and a dot that begins a file's name makes it
  // hidden; neither is where a piece number goes.
  if (std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0) {
    return nullptr;
  }
  return std::strchr(part[0] == '.' ? part + 1 : part, '.');
}

std::int16_t takeBaseNumber(char* name) {
  char* dot = numberingDot(name);
  if (dot == nullptr) {
    return 1;
  }
  const std::int16_t number = readDecimalLow16(dot + 1);
  *dot = '\0';
  return number;
}

void nextPieceName(const char* current, char* next) {
  std::strcpy(next, current);
  const auto number = static_cast<std::int16_t>(takeBaseNumber(next) + 1);
  char* end = next + std::strlen(next);
  end[0] = '.';
  pieceSuffix(number, end + 1);
  end[pieceNumberChars] = '\0';
}

std::uint8_t driveNumber(const char* name) {
  auto first = static_cast<std::uint8_t>(name[0]);
  if (first >= 'a' && first <= 'z') {
    first = static_cast<std::uint8_t>(first - 'a' + 'A');
  }
  return static_cast<std::uint8_t>(first - beforeDriveA);
}

}  // namespace fenwix
