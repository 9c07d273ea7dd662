#include "split/copy_routes.h"

#include "split/piece_write.h"

namespace fenwix {

namespace {

struct Closer {
  CopyRoute route;
  CopyFact fact;
  const char* why;
};

// Every fact that closes a route, and why. A route not named here is always
// open. Beyond these, the platform may still say no when asked: the
// system copy is not to be had between these files, or one worker is all
// the machine, the filesystem or the memory allow.
constexpr Closer closers[] = {
    {CopyRoute::sideBySide, streamInput,
     "a stream has no length to plan the pieces by"},
    {CopyRoute::sideBySide, diskPause,
     "each piece waits for its disk to be put in"},
    {CopyRoute::sideBySide, sizedToDisk,
     "each piece's size is known only once its disk is in"},
    {CopyRoute::sideBySide, endOfFileCut,
     "where the input ends is known only once every byte before it is read"},
    {CopyRoute::sideBySide, noPieceSize, "no piece size to plan the pieces by"},
    {CopyRoute::sideBySide, noOutputOpen, "no first piece to begin with"},
    {CopyRoute::sideBySide, shortInput,
     "under two blocks are not worth a second worker"},
    {CopyRoute::systemCopy, streamInput,
     "bytes taken from a stream could not be given back after a failed "
     "write: a stream's blocks go by moves of their own"},
    {CopyRoute::systemCopy, endOfFileCut,
     "every byte is looked at for the end-of-file character"},
    {CopyRoute::streamMoves, measuredInput,
     "a file has the system copy, which can give its bytes back"},
    {CopyRoute::streamMoves, endOfFileCut,
     "every byte is looked at for the end-of-file character"},
    {CopyRoute::streamMoves, boundaryEnd,
     "where a piece ends depends on its bytes"},
    {CopyRoute::streamMoves, endTrim,
     "the end of the input is known only by looking at its bytes"},
    {CopyRoute::hashing, noSumsAsked, "no checksum is asked for"},
};

struct HashSite {
  CopyRoute route;
  HashPlace place;
  const char* why;
};

// Where each route's bytes are hashed. A route not named here has its
// pieces hashed once they are closed.
constexpr HashSite hashSites[] = {
    {CopyRoute::sideBySide, HashPlace::byItsWriter,
     "whole pieces per worker, up to a worker per piece and core: the hash "
     "bounds the work, and each piece is hashed while the other workers "
     "copy"},
    {CopyRoute::systemCopy, HashPlace::onceClosed,
     "one piece after the other: threads beside the copy hash the last "
     "piece while the next one is copied"},
    {CopyRoute::streamMoves, HashPlace::onceClosed,
     "one piece after the other: the bytes never pass through the program, "
     "so the piece is read back once closed"},
    {CopyRoute::bulkMoves, HashPlace::onceClosed,
     "one piece after the other, as the system copy"},
    {CopyRoute::blockByBlock, HashPlace::onceClosed,
     "one piece after the other, as the system copy"},
};

// From a stream eight blocks (248 KiB), where the stream cannot be moved
// inside the system: fewer, larger reads and writes keep pace with the
// pipe alone. From a file four: with the end-of-file cut,
// four at a time took about a quarter less time than one block after the
// other, for little memory.
constexpr std::int64_t blocksPerStreamMove = 8;
constexpr std::int64_t blocksPerFileMove = 4;

}  // namespace

std::uint32_t copyFactsOf(const SplitJob& job, std::int64_t inputLength) {
  std::uint32_t facts = job.writeSums ? 0u : noSumsAsked;
  facts |= job.inputIsStream ? streamInput : measuredInput;
  if (job.lineEnd || job.pageEnd) {
    facts |= boundaryEnd;
  }
  if (job.trimDuplicates) {
    facts |= endTrim;
  }
  if (job.floppyPause) {
    facts |= diskPause;
  }
  if (job.fitToDisk != 0) {
    facts |= sizedToDisk;
  }
  if (job.stopAtEof) {
    facts |= endOfFileCut;
  }
  if (job.maxSize < 1) {
    facts |= noPieceSize;
  }
  if (job.output == noFile) {
    facts |= noOutputOpen;
  }
  if (inputLength < 2 * copyBufferSize) {
    facts |= shortInput;
  }
  return facts;
}

std::uint32_t routeClosers(CopyRoute route) {
  std::uint32_t facts = 0;
  for (const Closer& closer : closers) {
    if (closer.route == route) {
      facts |= closer.fact;
    }
  }
  return facts;
}

const char* whyClosed(CopyRoute route, std::uint32_t facts) {
  for (const Closer& closer : closers) {
    if (closer.route == route && (facts & closer.fact) != 0) {
      return closer.why;
    }
  }
  return nullptr;
}

HashPlace whereHashed(CopyRoute route) {
  for (const HashSite& site : hashSites) {
    if (site.route == route) {
      return site.place;
    }
  }
  return HashPlace::onceClosed;
}

const char* whyHashedThere(CopyRoute route) {
  for (const HashSite& site : hashSites) {
    if (site.route == route) {
      return site.why;
    }
  }
  return "the pieces are hashed once they are closed";
}

CopyRoutes chooseRoutes(std::uint32_t facts) {
  CopyRoutes routes;
  routes.facts = facts;
  routes.blocksPerBulkMove =
      (facts & streamInput) != 0 ? blocksPerStreamMove : blocksPerFileMove;
  return routes;
}

}  // namespace fenwix
