// The fast layer of the copy engine. Whole blocks that would only be read
// and written straight on (they fit the budget, and nothing but the
// end-of-file cut looks at their bytes) need not pass through the block
// buffer one at a time: the system copy moves them without the program
// holding them, and where it cannot (not available here, or every byte is
// to be looked at for the end-of-file cut) a bulk buffer moves several
// with one read and one write. Either way the bytes written, the cuts and
// every failure are those of one block after the other, because:
// - only whole blocks within the budget and the input's measured length
//   are moved, so the block that ends a piece and a short last block
//   still go through the engine's buffer, where every cut and trim falls;
// - the system copy reads all it moves before it writes any: a read that
//   fails moves nothing, and the blocks then go another way, meeting the
//   failure at its own block; moving fewer bytes than asked means the
//   output took no more, and ends the run as a short write does;
// - a bulk read that fails moves nothing either (a failed read leaves the
//   position where it was), and a bulk write is checked as any write.
// A stream has no measured length. Its whole blocks are moved inside the
// operating system as they come (a pipe spliced into the piece) where
// nothing looks at their bytes; a failed write leaves the piece with what
// it took, and ends the run as a short write does; where the
// stream ends inside such a move, the bytes before its end are in the
// piece, which is all a short last block would have given, since nothing
// cuts or trims it on this way. Where the platform refuses that way, the
// blocks go by bulk moves for the rest of the run, each read filled whole:
// where the stream ends inside one, its last bytes become the engine's
// next block, as a short last block read on its own would be. A read of a
// stream that fails ends the run, since what the stream gave before it
// cannot be read again.
#ifndef FENWIX_SPLIT_UNTOUCHED_BLOCKS_H_
#define FENWIX_SPLIT_UNTOUCHED_BLOCKS_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"
#include "split/copy_routes.h"

namespace fenwix {

struct UntouchedBlocks {
  // The routes of this run, set by the engine before the first move.
  CopyRoutes routes{};
  // Input bytes not yet read, from the length measured at the start; no
  // move asks for more, so none runs into the end of the input. A stream
  // has no length: its count stands for no end until the end is met.
  std::int64_t unread = 0;
  // Whole blocks one system copy moves: -1 until the platform is asked,
  // 0 once that way is off.
  std::int64_t blocksPerSystemCopy = -1;
  // The stream is moved inside the system until the platform refuses.
  bool streamMovesRefused = false;
  // The buffer of the bulk moves, asked for at the first one.
  std::uint8_t* bulk = nullptr;
  bool bulkAsked = false;
};

struct BlocksMoved {
  // Bytes written to the output.
  std::int64_t bytes = 0;
  // An end-of-file character ended the copy.
  bool eofMet = false;
  // The input ended inside a bulk read (a stream, or a file before its
  // measured length): the count of its last bytes, put in the engine's block
  // buffer as the next block; 0 when a stream ended inside a move that put
  // all its bytes in the piece; -1 when the input did not end.
  std::int64_t lastBlockBytes = -1;
};

// Counts bytes taken from the input, by whichever way.
void countRead(UntouchedBlocks& layer, std::int64_t bytes);

// Moves blocks whole blocks (blocks times the block size, at most unread)
// from the input to the current output, or fewer where a way is not to be
// had: the engine reads what is left of them block by block.
// blockBuffer is the engine's buffer of one block.
BlocksMoved moveUntouchedBlocks(SplitJob& job, Platform& os,
                                UntouchedBlocks& layer, std::int64_t blocks,
                                std::uint8_t* blockBuffer);

// Gives back what the moves obtained.
void releaseUntouchedBlocks(Platform& os, UntouchedBlocks& layer);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_UNTOUCHED_BLOCKS_H_
