// The checksum list of a series: its two file names beside the stem, the
// lines in the format that sha256sum writes and checks, and the lines a
// check prints about each piece.
#ifndef FENWIX_TEXT_SUMS_LIST_H_
#define FENWIX_TEXT_SUMS_LIST_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

inline constexpr std::size_t digestBytes = 32;
inline constexpr std::size_t digestHexChars = 2 * digestBytes;

// What the stem gets for the whole list and for the list so far on one
// medium; no pattern of the pieces (STEM.*) takes either in.
inline constexpr char wholeListEnding[] = "-SUMS.sha256";
inline constexpr char soFarListEnding[] = "-SUMS-SO-FAR.sha256";

// The longest piece name a line of the list may hold: the most a folder
// entry holds.
inline constexpr std::size_t longestListedName = 255;

// One line of the list: a piece's bare name and its digest.
struct ListedPiece {
  char name[longestListedName + 1] = {};
  std::uint8_t digest[digestBytes] = {};
};

// Reads one line (without its line end, a carriage return before it
// allowed): 64 hex digits, a space, a space or '*', and a name with no '/'
// or '\\' in it, not "." or "..", of at most longestListedName bytes.
// False for anything else.
bool readListLine(const char* line, std::size_t length, ListedPiece& piece);

// The number a listed name gives the piece when it is the stem's last part
// followed by ".NNN" (three digits); -1 for any other name.
int listedPieceNumber(const char* name, const char* stemLastPart);

// The digest as 64 lower-case hex digits and a zero byte.
void digestToHex(const std::uint8_t (&digest)[digestBytes],
                 char (&hex)[digestHexChars + 1]);

// The part of a name after its folder: after the last '/' or '\\', or
// after a drive's ':'.
const char* lastPartOf(const char* name);

// When the last part of name ends in ".NNN" (three digits, not the whole
// last part): the length of name before that dot. 0 otherwise.
std::size_t stemLengthOfPiece(const char* name);

}  // namespace fenwix

#endif  // FENWIX_TEXT_SUMS_LIST_H_
