#include "text/shown_name.h"

namespace fenwix {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The length of the well-formed UTF-8 character of several bytes that
// starts at name[at], or 0 when none does there. Well-formed is as Unicode
// has it: no overlong form, no surrogate, nothing above U+10FFFF, so that
// a stray 0x80 to 0x9F can never pass as part of a character.
std::size_t utf8CharLength(const unsigned char* name, std::size_t length,
                           std::size_t at) {
  const unsigned char lead = name[at];
  std::size_t count = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return 0;
  }
  if (length - at < count) {
    return 0;
  }
  // Only the second byte has narrower bounds.
  if (name[at + 1] < low || name[at + 1] > high) {
    return 0;
  }
  for (std::size_t k = 2; k < count; ++k) {
    if (!isContinuation(name[at + k])) {
      return 0;
    }
  }
  return count;
}

bool isControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
}

// U+0080 to U+009F are the C1 controls written in UTF-8, which a UTF-8
// terminal obeys just as it would the raw bytes.
bool isC1Character(const unsigned char* at) {
  return at[0] == 0xC2 && at[1] <= 0x9F;
}

// How many bytes from name[at] go together, and whether they are escaped.
std::size_t nextUnit(const unsigned char* name, std::size_t length,
                     std::size_t at, bool& escaped) {
  const std::size_t utf8 = utf8CharLength(name, length, at);
  if (utf8 != 0) {
    escaped = utf8 == 2 && isC1Character(name + at);
    return utf8;
  }
  escaped = isControl(name[at]);
  return 1;
}

}  // namespace

bool nameNeedsEscapes(const char* name, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  std::size_t at = 0;
  while (at < length) {
    bool escaped = false;
    at += nextUnit(bytes, length, at, escaped);
    if (escaped) {
      return true;
    }
  }
  return false;
}

std::size_t escapeName(const char* name, std::size_t length, char* text,
                       std::size_t room) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  std::size_t at = 0;
  std::size_t written = 0;
  while (at < length) {
    bool escaped = false;
    const std::size_t unit = nextUnit(bytes, length, at, escaped);
    const std::size_t needed = escaped ? unit * shownBytesPerNameByte : unit;
    if (room - written < needed) {
      break;
    }
    for (std::size_t k = 0; k < unit; ++k) {
      const unsigned char byte = bytes[at + k];
      if (escaped) {
        text[written++] = '\\';
        text[written++] = static_cast<char>('0' + (byte >> 6));
        text[written++] = static_cast<char>('0' + ((byte >> 3) & 7u));
        text[written++] = static_cast<char>('0' + (byte & 7u));
      } else {
        text[written++] = static_cast<char>(byte);
      }
    }
    at += unit;
  }
  return written;
}

}  // namespace fenwix
