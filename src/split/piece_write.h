// The block of the copy, and the one way bytes go into the current piece.
#ifndef FENWIX_SPLIT_PIECE_WRITE_H_
#define FENWIX_SPLIT_PIECE_WRITE_H_

#include <cstdint>

#include "job/split_job.h"
#include "platform/platform.h"

namespace fenwix {

// The input is read a block of this many bytes at a time.
inline constexpr std::int64_t copyBufferSize = 31744;

struct ChunkWritten {
  std::int64_t count = 0;
  bool eofMet = false;
};

// Writes count bytes to the current output file, cut after the first 0x1A
// when stopAtEof is on. A short or failed write ends the run (error 9).
ChunkWritten writeChunk(SplitJob& job, Platform& os, const std::uint8_t* bytes,
                        std::int64_t count);

// Counts bytes that went into the current piece, by whichever way, and
// lets the platform show how far the copy is.
void countWritten(SplitJob& job, Platform& os, std::int64_t bytes);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PIECE_WRITE_H_
