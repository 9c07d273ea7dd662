// Where every piece of a run ends, worked out before any byte is written,
// by the copy engine's own rules: the budget, the carry of the room a piece
// did not take, and the boundary search over the held bytes of the block
// where a piece ends. Only those blocks are read.
#ifndef FENWIX_SPLIT_PIECE_PLAN_H_
#define FENWIX_SPLIT_PIECE_PLAN_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The numbering never comes round within this many pieces.
inline constexpr int maxPlannedPieces = 999;

struct PlannedPiece {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

struct PiecePlan {
  // Room for maxPlannedPieces, given by the caller.
  PlannedPiece* pieces = nullptr;
  int count = 0;
  // The plan covers the input's whole blocks, [0, covered); the last piece
  // runs up to there. The block-by-block copy takes over at covered with
  // budget for the last piece, or, when switchPending, the last piece is
  // complete and the next one (if any byte follows) gets budget.
  std::int64_t covered = 0;
  std::int64_t budget = 0;
  bool switchPending = false;
};

// Plans the pieces of an input of length bytes in the whole blocks at its
// start, for the job's maxSize (at least 1) and boundary options; block is
// a buffer of copyBufferSize bytes. False when the plan would need more
// than maxPlannedPieces pieces, or a block could not be read whole (the
// block-by-block copy then meets that itself).
bool planPieces(const SplitJob& job, Platform& os, std::int64_t length,
                std::uint8_t* block, PiecePlan& plan);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PIECE_PLAN_H_
