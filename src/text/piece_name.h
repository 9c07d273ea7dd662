// Reading and writing the names of a series: where the piece number
// stands, its three characters, and the drive a name is on.
#ifndef FENWIX_TEXT_PIECE_NAME_H_
#define FENWIX_TEXT_PIECE_NAME_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

// ".NNN", the part a piece number adds to its series name.
inline constexpr std::size_t pieceNumberChars = 4;

// The three characters that carry a piece number: the last three of "00"
// followed by the number (1 gives 001, 1234 gives 234, -5 gives 0-5).
void pieceSuffix(std::int16_t number, char suffix[3]);

// The '.' that a series name is cut at: the first one of its last part
// (after the last '/' or '\\', or the drive's ':'), not counting one that
// begins that part; the dots of folders never count. nullptr when there is
// none.
char* numberingDot(char* name);

// Cuts the name at its numbering dot and gives the number written after
// it (its low 16 bits, leading blanks passed over), or 1 when there is no
// dot.
std::int16_t takeBaseNumber(char* name);

// The complete name of the piece after the one whose complete name is
// current: the number after its numbering dot, plus 1. next has room for as
// many bytes as current.
void nextPieceName(const char* current, char* next);

// Drive number of a name: its first character upper-cased, A being 1, in
// 8 bits.
std::uint8_t driveNumber(const char* name);

}  // namespace fenwix

#endif  // FENWIX_TEXT_PIECE_NAME_H_
