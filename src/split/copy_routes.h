// How the bytes of a run move, decided once when the copy begins from the
// facts of the run, and read from then on by every part of the copy that
// would otherwise ask the record again. One table (in copy_routes.cc) names
// for every route the facts that close it.
#ifndef FENWIX_SPLIT_COPY_ROUTES_H_
#define FENWIX_SPLIT_COPY_ROUTES_H_

#include <cstdint>

#include "job/split_job.h"

namespace fenwix {

// The ways bytes go from the input into the pieces, fastest first. Block
// by block through the engine's buffer is always open: every cut, trim and
// failure falls there, and the other routes hand back to it.
enum class CopyRoute : std::uint8_t {
  // The pieces planned ahead and written at once by several workers.
  sideBySide,
  // Whole blocks moved inside the operating system, never held here.
  systemCopy,
  // A stream's whole blocks moved inside the operating system as they
  // come, never held here.
  streamMoves,
  // Whole blocks moved several at a time through one larger buffer.
  bulkMoves,
  // One block at a time through the engine's buffer.
  blockByBlock,
  // Every byte of the pieces hashed for the checksum list, where
  // whereHashed says for the route that moved it.
  hashing,
};
inline constexpr int copyRouteCount = 6;

// The facts of a run that close routes, one bit each.
enum CopyFact : std::uint32_t {
  // The input has no length: a pipe, a FIFO, a terminal.
  streamInput = 1u << 0,
  // Each piece waits for its own disk (/F or the floppy question).
  diskPause = 1u << 1,
  // Each piece is sized to the free space of its disk.
  sizedToDisk = 1u << 2,
  // Every byte is looked at for the end-of-file character (/E).
  endOfFileCut = 1u << 3,
  // No piece size is set to plan the pieces by.
  noPieceSize = 1u << 4,
  // No output file is open to begin with.
  noOutputOpen = 1u << 5,
  // The input is too short for two workers to share: under two blocks.
  shortInput = 1u << 6,
  // No checksum of the pieces is asked for.
  noSumsAsked = 1u << 7,
  // The input has a length: a regular file or a block device.
  measuredInput = 1u << 8,
  // Each piece ends on a line or page boundary (/L, /P).
  boundaryEnd = 1u << 9,
  // A run of repeated bytes at the end of the input is dropped (/D).
  endTrim = 1u << 10,
};

// The facts of this run, from the record and the input's length as the
// copy measured it (-1 for a stream). Reads nothing else.
std::uint32_t copyFactsOf(const SplitJob& job, std::int64_t inputLength);

// The facts that close route; 0 for a route that is always open.
std::uint32_t routeClosers(CopyRoute route);

// Why the first of facts that closes route does, for a reader of the code
// and of test failures; nullptr when none of them closes it.
const char* whyClosed(CopyRoute route, std::uint32_t facts);

// Where the pieces' bytes are hashed while hashing is open, for the route
// that moved them. Always from the piece as it is on disk, read back, so
// that the digest is of the bytes the piece holds.
enum class HashPlace : std::uint8_t {
  // The worker that wrote the piece reads it back at once, while its pages
  // are still in the page cache, beside the other workers.
  byItsWriter,
  // The piece is read back once it is closed, by threads beside the copy
  // (on the run's thread where none can be had).
  onceClosed,
};

// Where the bytes that route moves are hashed, and why there.
HashPlace whereHashed(CopyRoute route);
const char* whyHashedThere(CopyRoute route);

struct CopyRoutes {
  std::uint32_t facts = 0;
  // Blocks one bulk move takes: more from a stream, where every block that
  // nothing looks at goes this way.
  std::int64_t blocksPerBulkMove = 0;

  bool open(CopyRoute route) const {
    return (routeClosers(route) & facts) == 0;
  }
};

// The routes open to a run with these facts.
CopyRoutes chooseRoutes(std::uint32_t facts);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_COPY_ROUTES_H_
