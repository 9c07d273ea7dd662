// Rebuilding the lost pieces of a series from the recovery slices of its
// PAR2 set and the pieces that are whole: the lost pieces' bytes are the
// solution of as many equations as pieces are lost, one per recovery
// slice, over GF(2^16). The output is written at the pieces' offsets, a
// window of every slice at a time, so that memory stays within a fixed
// budget whatever the piece size.
#ifndef FENWIX_SPLIT_PAR2_REBUILD_H_
#define FENWIX_SPLIT_PAR2_REBUILD_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "split/par2_reading.h"

namespace fenwix {

// One file of the set, by its rank in the main packet.
struct RebuildPiece {
  // The whole piece, open for reading; or, where file is noFile, its name,
  // opened for each part of a window that reads it, so that a series of
  // hundreds of pieces holds no more of them open than it reads at once.
  // A piece with neither is lost.
  FileHandle file = noFile;
  const char* name = nullptr;
  // Where the piece starts in the output, and in file (the output itself
  // may hold the whole pieces).
  std::int64_t outputOffset = 0;
  std::int64_t fileOffset = 0;
  // For a lost piece: the SHA-256 its bytes must have, when it is known
  // (a checksum list); else they must have the MD5 of its description.
  const std::uint8_t* expectedSha256 = nullptr;
  // Once rebuilt: the SHA-256 of its bytes, and whether they are as
  // expected.
  std::uint8_t sha256[32] = {};
  bool matches = false;
};

enum class RebuildResult {
  rebuilt,
  tooFewSlices,  // fewer whole recovery slices than lost pieces
  unreadable,    // a piece or a slice could not be read
  writeFailed,   // the output took no more (why in reason)
  outOfMemory,
};

// The most bytes the rebuild holds in memory at once.
inline constexpr std::size_t rebuildMemory = 48u << 20;

// Writes every lost piece of pieces (set.fileCount of them,
// by rank) into output at its offset, from the set's whole recovery
// slices, each read from volumes[slice.volume] (noFile: not to be had),
// holding at most about memory bytes. The writes are made on other
// threads: a failed one's reason comes back in reason (nullptr for none).
RebuildResult rebuildLostPieces(Platform& os, const Par2Reading& set,
                                RebuildPiece* pieces, const FileHandle* volumes,
                                int volumeCount, FileHandle output,
                                const char*& reason,
                                std::size_t memory = rebuildMemory);

// Inverts the size x size matrix (row-major) over GF(2^16) into inverse,
// using matrix up on the way; false when it has no inverse.
bool gfInvertMatrix(std::uint16_t* matrix, std::uint16_t* inverse, int size);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PAR2_REBUILD_H_
