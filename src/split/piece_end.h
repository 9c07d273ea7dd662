// Where a piece ends among the bytes held, and what the trim of repeated
// end bytes keeps: decisions on bytes alone, with nothing read or written.
#ifndef FENWIX_SPLIT_PIECE_END_H_
#define FENWIX_SPLIT_PIECE_END_H_

#include <cstdint>

namespace fenwix {

// How far below its budget a piece may end on a boundary.
inline constexpr std::int64_t boundaryWindow = 5000;

// Length of a piece that is to end among the held bytes, budget being the
// room left (at least 0, and less than their count): up to and including
// the boundary byte nearest to the budget position, searched downwards from
// it over at most boundaryWindow positions but never at position 0, or the
// budget itself when there is none. pageEnd seeks form feed, then line
// feed; otherwise line feed, then carriage return.
std::int64_t boundaryPieceLength(const std::uint8_t* held, std::int64_t budget,
                                 bool pageEnd);

// Count left after dropping the run of one repeated value at the end of the
// last block (nothing when the last two bytes differ or fewer than two).
std::int64_t trimmedCount(const std::uint8_t* held, std::int64_t count);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PIECE_END_H_
