// A name as the program's own lines show it: bytes that a terminal would
// take as a command (moving the cursor, clearing the screen, setting the
// window title) or that would end the line are written as a backslash and
// three octal digits, so a name can neither change the screen nor forge a
// line of the transcript.
#ifndef FENWIX_TEXT_SHOWN_NAME_H_
#define FENWIX_TEXT_SHOWN_NAME_H_

#include <cstddef>

namespace fenwix {

// The most bytes one byte of a name becomes: "\ooo".
inline constexpr std::size_t shownBytesPerNameByte = 4;

// True when the name of length bytes has a byte to escape. A name without
// one is shown byte for byte, as it is.
bool nameNeedsEscapes(const char* name, std::size_t length);

// Writes the name of length bytes into text, which holds room bytes, with
// every control byte as "\ooo": the C0 controls below 0x20, DEL, a byte
// 0x80 to 0x9F that is not part of a well-formed UTF-8 character, and
// both bytes of the UTF-8 form of U+0080 to U+009F (C2 80 to C2 9F). A
// well-formed UTF-8 character of any other kind stays as it is, as does
// every other byte. Gives the bytes written; an escape that does not fit
// whole is left out with everything after it. Writes no terminating zero.
std::size_t escapeName(const char* name, std::size_t length, char* text,
                       std::size_t room);

}  // namespace fenwix

#endif  // FENWIX_TEXT_SHOWN_NAME_H_
