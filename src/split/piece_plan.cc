#include "split/piece_plan.h"

#include "split/piece_end.h"
#include "split/piece_write.h"

namespace fenwix {

namespace {

std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// The length of a piece that ends inside the block whose first byte is at
// blockStart: the held bytes then begin at from (the piece's start, or the
// block's when the piece began earlier), and budget of them may go.
// Without a boundary option the piece is cut at its budget; otherwise the
// engine's search decides, over the bytes of that block alone, exactly as
// the block-by-block copy holds them. -1 when the block cannot be read.
std::int64_t pieceEndIn(const SplitJob& job, Platform& os,
                        std::int64_t blockStart, std::int64_t from,
                        std::int64_t budget, std::uint8_t* block,
                        std::int64_t& blockHeld) {
  if (!job.lineEnd && !job.pageEnd) {
    return budget;
  }
  if (blockHeld != blockStart) {
    const std::int64_t got = os.readAt(
        job.input, block, static_cast<std::size_t>(copyBufferSize), blockStart);
    if (got != copyBufferSize) {
      blockHeld = -1;
      return -1;
    }
    blockHeld = blockStart;
  }
  return boundaryPieceLength(block + (from - blockStart), budget, job.pageEnd);
}

}  // namespace

bool planPieces(const SplitJob& job, Platform& os, std::int64_t length,
                std::uint8_t* block, PiecePlan& plan) {
  plan.count = 0;
  plan.covered = length / copyBufferSize * copyBufferSize;
  plan.switchPending = false;
  std::int64_t start = 0;
  std::int64_t budget = job.maxSize;
  std::int64_t blockHeld = -1;  // which block the buffer holds
  while (plan.count < maxPlannedPieces) {
    PlannedPiece& piece = plan.pieces[plan.count++];
    piece.start = start;
    const std::int64_t end = saturatingSum(start, budget);
    if (end >= plan.covered) {
      // The budget reaches past the whole blocks: the block-by-block copy
      // goes on with what is left of it.
      piece.length = plan.covered - start;
      plan.budget = end - plan.covered;
      return true;
    }
    if (budget > 0 && end % copyBufferSize == 0) {
      // The budget runs out with a block: the piece is full there and no
      // search is made; the next one starts afresh.
      piece.length = end - start;
      start = end;
      budget = job.maxSize;
      continue;
    }
    const std::int64_t blockStart = end / copyBufferSize * copyBufferSize;
    const std::int64_t from = start > blockStart ? start : blockStart;
    const std::int64_t taken =
        pieceEndIn(job, os, blockStart, from, end - from, block, blockHeld);
    if (taken < 0) {
      return false;
    }
    piece.length = from + taken - start;
    // The room this piece did not take goes to the next one.
    budget = saturatingSum(job.maxSize, end - from - taken);
    start = from + taken;
    if (start == plan.covered) {
      plan.budget = budget;
      plan.switchPending = true;
      return true;
    }
  }
  return false;
}

}  // namespace fenwix
