#include "text/piece_name.h"

#include <cstring>

namespace fenwix {

namespace {

// What a drive letter less this gives its number: A is drive 1.
constexpr std::uint8_t beforeDriveA = 'A' - 1;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool hasDrive(const char* name) { return name[0] != '\0' && name[1] == ':'; }

}  // namespace

const char* lastPart(const char* name) {
  const char* part = hasDrive(name) ? name + 2 : name;
  for (const char* at = part; *at != '\0'; ++at) {
    if (isSeparator(*at)) {
      part = at + 1;
    }
  }
  return part;
}

SeriesStart readSeriesStart(const char* name) {
  const auto partStart = static_cast<std::size_t>(lastPart(name) - name);
  const std::size_t length = std::strlen(name);
  std::size_t digits = length;
  while (digits > partStart && isDigit(name[digits - 1])) {
    --digits;
  }
  // A '.' that begins the last part makes a hidden file's name, never a
  // number: ".5" is a name of its own, like ".cfg".
  const bool dotBeforeDigits =
      digits > partStart + 1 && digits < length && name[digits - 1] == '.';
  if (dotBeforeDigits) {
    // Only the low three digits count, so any number fits the series.
    int number = 0;
    int scale = 1;
    for (std::size_t at = length; at > digits && scale <= 100; --at) {
      number += (name[at - 1] - '0') * scale;
      scale *= 10;
    }
    return SeriesStart{digits - 1, number};
  }
  if (length > partStart + 1 && name[length - 1] == '.') {
    return SeriesStart{length - 1, 1};
  }
  return SeriesStart{length, 1};
}

bool endsAsFolder(const char* name) {
  const std::size_t length = std::strlen(name);
  return (length > 0 && isSeparator(name[length - 1])) ||
         (hasDrive(name) && length == 2);
}

bool putInFolder(char* folder, const char* part, std::size_t room) {
  std::size_t length = std::strlen(folder);
  const std::size_t partLength = std::strlen(part);
  const bool slash = !endsAsFolder(folder);
  // A piece whose stem had an empty last part would take the piece
  // number's '.' as the start of a hidden name, and grow at every piece.
  if (partLength == 0 || length + (slash ? 1 : 0) + partLength >= room) {
    return false;
  }
  if (slash) {
    folder[length++] = '/';
  }
  std::memcpy(folder + length, part, partLength + 1);
  return true;
}

void writePieceNumber(char* name, std::size_t stemLength, int number) {
  char* end = name + stemLength;
  end[0] = '.';
  end[1] = static_cast<char>('0' + number / 100 % 10);
  end[2] = static_cast<char>('0' + number / 10 % 10);
  end[3] = static_cast<char>('0' + number % 10);
  end[pieceNumberChars] = '\0';
}

std::size_t pieceNameLength(const char* name) {
  return readSeriesStart(name).stemLength + pieceNumberChars;
}

bool nextPieceName(const char* current, char* next, std::size_t room) {
  const SeriesStart start = readSeriesStart(current);
  if (start.number >= lastPieceNumber ||
      start.stemLength + pieceNumberChars >= room) {
    return false;
  }
  std::memcpy(next, current, start.stemLength);
  writePieceNumber(next, start.stemLength, start.number + 1);
  return true;
}

std::uint8_t driveNumber(const char* name) {
  auto first = static_cast<std::uint8_t>(name[0]);
  if (first >= 'a' && first <= 'z') {
    first = static_cast<std::uint8_t>(first - 'a' + 'A');
  }
  return static_cast<std::uint8_t>(first - beforeDriveA);
}

}  // namespace fenwix
