// Reading and writing the names of a series: its stem, the number of each
// piece after it, the folder a series may name, and the drive a name is
// on. Every piece name of a run comes from these rules, so a name never
// grows from one piece to the next.
#ifndef FENWIX_TEXT_PIECE_NAME_H_
#define FENWIX_TEXT_PIECE_NAME_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

// ".NNN", the part a piece number adds to its stem.
inline constexpr std::size_t pieceNumberChars = 4;

// The highest piece number. A series ends there: a piece numbered 000
// after it would come first wherever the pieces are joined by a pattern.
inline constexpr int lastPieceNumber = 999;

// The stem of a series whose input is read as a stream, which has no name
// to give its pieces.
inline constexpr char streamStem[] = "stdin";

// A series name, or the complete name of a piece, taken apart: the first
// stemLength bytes are the stem and number (0 to 999) is the number it
// gives.
struct SeriesStart {
  std::size_t stemLength = 0;
  int number = 1;
};

// Where the last part of a name begins: after its last '/' or '\\', or
// after the drive's ':'.
const char* lastPart(const char* name);

// The number is read only from the end of the last part, a '.' and digits
// that '.' not being its first character: the low three digits give the
// number and what comes before the '.' is the stem ("P.5" is P and 5,
// "backup.tar.7" backup.tar and 7, "A.1234" A and 234). A final '.' alone
// is dropped ("P." is P and 1). Any other name is the stem whole, number 1
// ("OUT.TXT", "A.-5", "dir/.cfg"). So the complete name of a piece gives
// back its own stem and number.
SeriesStart readSeriesStart(const char* name);

// True when the name can be nothing but a folder: it ends in '/' or '\\',
// or it is a drive with nothing after its ':' ("A:").
bool endsAsFolder(const char* name);

// The series that puts pieces named after part into folder, written in
// place over folder: a '/' goes between the two unless folder already ends
// in a separator or a drive's ':'. room is the size of folder's buffer,
// its terminating zero included; false, with folder unchanged, when the
// series does not fit.
bool putInFolder(char* folder, const char* part, std::size_t room);

// Writes '.' and the three digits of number (0 to 999) after the first
// stemLength bytes of name, and the terminating zero.
void writePieceNumber(char* name, std::size_t stemLength, int number);

// The length of every piece name that the rule makes from this series
// name taken as it reads, or from any of its pieces' names.
std::size_t pieceNameLength(const char* name);

// The complete name of the piece after the one named current: the same
// stem, the number plus 1, into next, a buffer apart from current. room is
// the size of next, its terminating zero included. False, with next untouched,
// when current is numbered 999 (the series is full) or the name does not fit.
bool nextPieceName(const char* current, char* next, std::size_t room);

// Drive number of a name: its first character upper-cased, A being 1, in
// 8 bits.
std::uint8_t driveNumber(const char* name);

}  // namespace fenwix

#endif  // FENWIX_TEXT_PIECE_NAME_H_
