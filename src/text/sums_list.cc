/*
 * Reads checksum list lines, writes digests as hex and takes piece names apart. readListLine
 * checks a line from left to right and fills a ListedPiece, whose zero-terminated name
 * listedPieceNumber can then match against a stem. That stem must already be without its folder,
 * which is what lastPartOf gives; stemLengthOfPiece starts from the same last part. Nothing is
 * allocated or kept between calls.
 */
#include "text/sums_list.h"

#include <cstring>

namespace fenwix {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // sha256sum writes lower case and reads either.
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool readListLine(const char* line, std::size_t length, ListedPiece& piece) {
  if (length > 0 && line[length - 1] == '\r') {
    --length;
  }
  // 64 digits, two separators and at least one name byte make 67; the fixed indexes below rely on
  // this.
  if (length < digestHexChars + 3) {
    return false;
  }
  for (std::size_t i = 0; i < digestBytes; ++i) {
    const int high = hexValue(line[2 * i]);
    const int low = hexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    // Filled digit pair by digit pair, so after a false return piece may hold part of a digest.
    piece.digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // "  " for text mode, " *" for binary: the same bytes on Linux.
  if (line[digestHexChars] != ' ' ||
      (line[digestHexChars + 1] != ' ' && line[digestHexChars + 1] != '*')) {
    return false;
  }
  const char* name = line + digestHexChars + 2;
  const std::size_t nameLength = length - digestHexChars - 2;
  // Only a piece beside the list: a name that leads elsewhere would make
  // the join read whatever file the list points at.
  if (nameLength > longestListedName ||
      std::memchr(name, '/', nameLength) != nullptr ||
      std::memchr(name, '\\', nameLength) != nullptr ||
      std::memchr(name, '\0', nameLength) != nullptr ||
      (nameLength == 1 && name[0] == '.') ||
      (nameLength == 2 && name[0] == '.' && name[1] == '.')) {
    return false;
  }
  // At most 255 bytes, so the zero still fits.
  std::memcpy(piece.name, name, nameLength);
  piece.name[nameLength] = '\0';
  return true;
}

int listedPieceNumber(const char* name, const char* stemLastPart) {
  const std::size_t stemLength = std::strlen(stemLastPart);
  if (std::strncmp(name, stemLastPart, stemLength) != 0) {
    return -1;
  }
  const char* tail = name + stemLength;
  // The tests stop at the first mismatch, so a short tail is never read past its zero.
  if (tail[0] != '.' || !isDigit(tail[1]) || !isDigit(tail[2]) ||
      !isDigit(tail[3]) || tail[4] != '\0') {
    return -1;
  }
  // ".042" gives 42 and ".000" gives 0, so only a negative result means no match.
  return (tail[1] - '0') * 100 + (tail[2] - '0') * 10 + (tail[3] - '0');
}

void digestToHex(const std::uint8_t (&digest)[digestBytes],
                 char (&hex)[digestHexChars + 1]) {
  constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digestBytes; ++i) {
    // 0xA7 becomes 'a', then '7'.
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  hex[digestHexChars] = '\0';
}

const char* lastPartOf(const char* name) {
  const char* last = name;
  if (name[0] != '\0' && name[1] == ':') {
    last = name + 2;
  }
  for (const char* at = last; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') {
      // A name ending in a separator gives an empty last part.
      last = at + 1;
    }
  }
  return last;
}

std::size_t stemLengthOfPiece(const char* name) {
  const char* last = lastPartOf(name);
  const std::size_t lastLength = std::strlen(last);
  // ".001" alone has no stem.
  if (lastLength <= 4) {
    return 0;
  }
  const char* tail = last + lastLength - 4;
  if (tail[0] != '.' || !isDigit(tail[1]) || !isDigit(tail[2]) ||
      !isDigit(tail[3])) {
    return 0;
  }
  // Counted from the start of name, folder included: "d/OUT.001" gives 5.
  return static_cast<std::size_t>(tail - name);
}

}  // namespace fenwix
