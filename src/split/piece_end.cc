/*
 * Both functions work out a length by scanning bytes already in memory backwards, from the budget
 * position or from the end of the block.
 */
#include "split/piece_end.h"

#include <cstring>

namespace fenwix {

namespace {

constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t formFeed = 12;

}  // namespace

std::int64_t boundaryPieceLength(const std::uint8_t* held, std::int64_t budget,
                                 bool pageEnd) {
  const std::uint8_t sought[2] = {pageEnd ? formFeed : lineFeed,
                                  pageEnd ? lineFeed : carriageReturn};
  const std::int64_t positions =
      budget < boundaryWindow ? budget : boundaryWindow;
  if (positions <= 0) {
    return budget;
  }
  // Positions budget down to budget - positions + 1; never position 0.
  const std::uint8_t* lowest = held + (budget - positions + 1);
  // The second value is tried only when the first occurs nowhere in the window, so a distant line
  // feed wins over a nearer carriage return.
  for (const std::uint8_t c : sought) {
    // memrchr is a GNU extension of the C library.
    const void* match = memrchr(lowest, c, static_cast<std::size_t>(positions));
    if (match != nullptr) {
      // With budget 10, a match at held[10] gives 11, one byte over the budget.
      return static_cast<const std::uint8_t*>(match) - held + 1;
    }
  }
  return budget;
}

std::int64_t trimmedCount(const std::uint8_t* held, std::int64_t count) {
  if (count < 2 || held[count - 1] != held[count - 2]) {
    return count;
  }
  // The whole run goes: 7 5 0 0 0 leaves 2, and a block of one value leaves 0.
  const std::uint8_t repeated = held[count - 1];
  std::int64_t kept = count;
  while (kept > 0 && held[kept - 1] == repeated) {
    --kept;
  }
  return kept;
}

}  // namespace fenwix
