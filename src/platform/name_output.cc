#include "platform/name_output.h"

#include <cstring>

#include "text/shown_name.h"

namespace fenwix {

namespace {

using Writer = void (Platform::*)(const char*, std::size_t);

void writeName(Platform& os, Writer write, const char* name) {
  const std::size_t length = std::strlen(name);
  // The common case costs no copy, and stays exactly the bytes it was.
  if (!nameNeedsEscapes(name, length)) {
    (os.*write)(name, length);
    return;
  }
  char shown[longestName * shownBytesPerNameByte];
  (os.*write)(shown, escapeName(name, length, shown, sizeof shown));
}

}  // namespace

void writeNameOut(Platform& os, const char* name) {
  writeName(os, &Platform::writeOut, name);
}

void writeNameErr(Platform& os, const char* name) {
  writeName(os, &Platform::writeErr, name);
}

}  // namespace fenwix
