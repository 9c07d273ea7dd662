// The copy engine: fills the numbered output files from the input through
// one buffer of 31744 bytes, ending each piece at its budget or on a line or
// page boundary, with the end-of-file cut and the trim of repeated end
// bytes.
#ifndef FENWIX_SPLIT_COPY_ENGINE_H_
#define FENWIX_SPLIT_COPY_ENGINE_H_

#include <cstdint>

#include "platform/platform.h"
#include "run/split_job.h"

namespace fenwix {

inline constexpr std::int64_t copyBufferSize = 31744;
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

struct ChunkWritten {
  std::int64_t count = 0;
  bool eofMet = false;
};

// Writes count bytes to the current output file, cut after the first 0x1A
// when stopAtEof is on. A short or failed write ends the run (error 9).
ChunkWritten writeChunk(SplitJob& job, Platform& os, const std::uint8_t* bytes,
                        std::int64_t count);

// "Writing " and the current output name.
void announceOutput(SplitJob& job, Platform& os);

// Copies the whole input into the series, from the open first output file
// on; returns with the last output file still open.
void copyAndSplit(SplitJob& job, Platform& os);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_COPY_ENGINE_H_
