// Reading back a piece that a worker has just written, while its pages are
// still in the page cache, and handing its bytes to every consumer that
// needs to see them all: the checksum list's hash now, and whatever else
// must be computed over the bytes the piece holds on disk. One read serves
// them all, so that each consumer costs its own work and nothing more.
#ifndef FENWIX_SPLIT_PIECE_READ_BACK_H_
#define FENWIX_SPLIT_PIECE_READ_BACK_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "text/sums_list.h"

namespace fenwix {

// One consumer of the pieces' bytes. A worker reads one piece at a time,
// from its first byte to its last, so a consumer keeps its state by
// worker: begin, then take in order over all of the piece's bytes, then
// end once the piece was read back whole (a piece not read whole gets no
// end, and its bytes taken so far count for nothing). The last piece of
// the side-by-side part gets no end either, as the copy after it may
// write on into it: its worker's state is left as it is, for that copy
// to take up over the bytes it adds.
struct ReadBackConsumer {
  void* self = nullptr;
  void (*begin)(void* self, int worker, int piece) = nullptr;
  void (*take)(void* self, int worker, const std::uint8_t* bytes,
               std::size_t count) = nullptr;
  void (*end)(void* self, int worker, int piece) = nullptr;
};

inline constexpr int mostReadBackConsumers = 4;

struct ReadBack {
  ReadBackConsumer consumers[mostReadBackConsumers];
  int count = 0;

  // False when there is no room for another consumer.
  bool add(const ReadBackConsumer& consumer);
  bool any() const { return count > 0; }
};

void beginReadBack(const ReadBack& readBack, int worker, int piece);

// Reads bytes [from, to) of the piece through file (a handle from
// Platform::reopenToReadBack) into buffer, size bytes at a time, and hands
// each read to every consumer in turn. False when a read failed or the
// piece held fewer bytes.
bool readBackPart(Platform& os, const ReadBack& readBack, int worker,
                  FileHandle file, std::int64_t from, std::int64_t to,
                  std::uint8_t* buffer, std::size_t size);

void endReadBack(const ReadBack& readBack, int worker, int piece);

// The checksum list's consumer: SHA-256 over each piece, a state for each
// worker and a digest for each piece, in memory the caller gives.
struct PieceHashes {
  Platform* os = nullptr;
  Sha256State* states = nullptr;                   // one per worker
  std::uint8_t (*digests)[digestBytes] = nullptr;  // one per piece
};

ReadBackConsumer hashConsumer(PieceHashes& hashes);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_PIECE_READ_BACK_H_
