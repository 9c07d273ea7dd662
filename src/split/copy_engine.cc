#include "split/copy_engine.h"

#include <cstring>

#include "run/errors.h"
#include "split/output_series.h"
#include "split/side_by_side.h"

namespace fenwix {

namespace {

constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t formFeed = 12;
constexpr std::uint8_t endOfFile = 26;

// Blocks that one read and one write move when the system copy is not
// used: about what GNU split moves a call, and little memory.
constexpr std::int64_t blocksPerBulkMove = 4;

// The bytes read from the input and not yet written. They always lie in the
// buffer; the layer below only ever moves bytes that never enter it.
struct HeldBytes {
  std::uint8_t* buffer = nullptr;
  std::int64_t first = 0;
  std::int64_t count = 0;
  bool lastBlock = false;
  // Input bytes not yet read as measured at the start, for the fast path.
  std::int64_t unread = 0;
  bool fastPath = true;
  // The buffer of the bulk moves, obtained at the first one.
  std::uint8_t* bulk = nullptr;
  bool bulkTried = false;
  // Bytes that a bulk move read past its whole blocks (the input ended
  // before its measured length) and left in the buffer as the next block;
  // -1 when there are none.
  std::int64_t preloaded = -1;

  const std::uint8_t* bytes() const { return buffer + first; }
};

// A failed read must never pass for the end of the input.
void readBlock(SplitJob& job, Platform& os, HeldBytes& held) {
  std::int64_t got = held.preloaded;
  if (got >= 0) {
    held.preloaded = -1;
  } else {
    got = os.readFile(job.input, held.buffer,
                      static_cast<std::size_t>(copyBufferSize));
    if (got < 0) {
      reportError(job, os, ErrorCode::ReadFailed);
    }
    held.unread = held.unread > got ? held.unread - got : 0;
  }
  held.first = 0;
  held.count = got;
  held.lastBlock = got < copyBufferSize;
}

// Whole blocks per call of the system copy: they fit one pass of the Linux
// platform's copy, which then either reads all of them or writes none.
constexpr std::int64_t blocksPerSystemCopy = 32;

// The rest of a block that the system copy left half done, through the
// buffer, so that every later read starts on a block boundary again and
// every later search, trim and cut falls where it would have.
void finishBlock(SplitJob& job, Platform& os, HeldBytes& held,
                 std::int64_t& budget, std::int64_t done) {
  const std::int64_t rest = copyBufferSize - done;
  const std::int64_t got =
      os.readFile(job.input, held.buffer, static_cast<std::size_t>(rest));
  if (got < 0) {
    reportError(job, os, ErrorCode::ReadFailed);
  }
  writeChunk(job, os, held.buffer, got);
  budget -= got;
  held.unread = held.unread > got ? held.unread - got : 0;
}

// Without the system copy (not available here, or every byte is to be
// looked at for the end-of-file cut) the same untouched blocks go several
// at a time, with one read and one write, through a buffer of their own:
// the bytes written, the cut and every failure stay those of one block
// after the other. A read that fails moves nothing (the platform leaves
// the position where it was), so the blocks then go one by one and the
// failure is met at its own block, after the blocks before it are out.
// True when an end-of-file character ended the copy.
bool moveUntouchedBlocks(SplitJob& job, Platform& os, HeldBytes& held,
                         std::int64_t& budget, std::int64_t blocks) {
  if (held.bulk == nullptr) {
    if (held.bulkTried) {
      return false;
    }
    held.bulkTried = true;
    held.bulk = static_cast<std::uint8_t*>(os.obtainMemory(
        static_cast<std::size_t>(blocksPerBulkMove * copyBufferSize)));
    if (held.bulk == nullptr) {
      return false;  // the blocks go one by one
    }
  }
  while (blocks > 0) {
    const std::int64_t step =
        blocks < blocksPerBulkMove ? blocks : blocksPerBulkMove;
    const std::int64_t wanted = step * copyBufferSize;
    const std::int64_t got =
        os.readFile(job.input, held.bulk, static_cast<std::size_t>(wanted));
    if (got < 0) {
      return false;
    }
    held.unread = held.unread > got ? held.unread - got : 0;
    const std::int64_t whole = got / copyBufferSize * copyBufferSize;
    if (whole > 0) {
      const ChunkWritten written = writeChunk(job, os, held.bulk, whole);
      if (written.eofMet) {
        return true;
      }
      budget -= written.count;
    }
    if (got < wanted) {
      // The input ended early: what is left is its last block.
      std::memcpy(held.buffer, held.bulk + whole,
                  static_cast<std::size_t>(got - whole));
      held.preloaded = got - whole;
      return false;
    }
    blocks -= step;
  }
  return false;
}

// Whole blocks that would only be read and written straight on, because
// they fit the budget and nothing but the end-of-file cut looks at their
// bytes, are moved inside the operating system, or else in bulk. The block
// that ends the piece and a short last block still come through the
// buffer, so every cut, trim and progress line falls where the
// block-by-block copy puts it. If the system copy stops short, the bulk
// moves and the plain reads and writes take over from there and meet any
// failure themselves. True when an end-of-file character ended the copy.
bool copyUntouchedBlocks(SplitJob& job, Platform& os, HeldBytes& held,
                         std::int64_t& budget) {
  std::int64_t blocks =
      (budget < held.unread ? budget : held.unread) / copyBufferSize;
  if (blocks <= 0) {
    return false;
  }
  if (!held.fastPath || job.stopAtEof != 0) {
    return moveUntouchedBlocks(job, os, held, budget, blocks);
  }
  while (blocks > 0) {
    const std::int64_t step =
        blocks < blocksPerSystemCopy ? blocks : blocksPerSystemCopy;
    const std::int64_t wanted = step * copyBufferSize;
    const std::int64_t moved =
        os.copyRange(job.input, job.output, static_cast<std::size_t>(wanted));
    if (moved > 0) {
      budget -= moved;
      held.unread -= moved;
    }
    if (moved != wanted) {
      held.fastPath = false;
      if (moved > 0 && moved % copyBufferSize != 0) {
        finishBlock(job, os, held, budget, moved % copyBufferSize);
      }
      return false;
    }
    blocks -= step;
  }
  return false;
}

// Moves on to the next output file. With the disk pause on, the finished
// piece is put on its medium first, so the user may swap it at the prompt.
void switchOutput(SplitJob& job, Platform& os) {
  if (job.floppyPause != 0 && job.output != noFile &&
      !os.flushToMedium(job.output, job.outputName)) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  const bool closed = os.closeFile(job.output);
  job.output = noFile;
  if (!closed) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  openNextOutput(job, os);
  announceOutput(job, os);
}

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
  for (const std::uint8_t c : sought) {
    const void* match = memrchr(lowest, c, static_cast<std::size_t>(positions));
    if (match != nullptr) {
      return static_cast<const std::uint8_t*>(match) - held + 1;
    }
  }
  return budget;
}

std::int64_t trimmedCount(const std::uint8_t* held, std::int64_t count) {
  if (count < 2 || held[count - 1] != held[count - 2]) {
    return count;
  }
  const std::uint8_t repeated = held[count - 1];
  std::int64_t kept = count;
  while (kept > 0 && held[kept - 1] == repeated) {
    --kept;
  }
  return kept;
}

ChunkWritten writeChunk(SplitJob& job, Platform& os, const std::uint8_t* bytes,
                        std::int64_t count) {
  ChunkWritten result{count, false};
  if (job.stopAtEof != 0 && count > 0) {
    const void* eof =
        std::memchr(bytes, endOfFile, static_cast<std::size_t>(count));
    if (eof != nullptr) {
      result.count = static_cast<const std::uint8_t*>(eof) - bytes + 1;
      result.eofMet = true;
    }
  }
  const std::int64_t written =
      os.writeFile(job.output, bytes, static_cast<std::size_t>(result.count));
  if (written != result.count) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  return result;
}

void announceOutput(SplitJob& job, Platform& os) {
  os.writeOut("Writing ", 8);
  os.writeOut(job.outputName, std::strlen(job.outputName));
  os.writeOut("\n", 1);
}

void copyAndSplit(SplitJob& job, Platform& os) {
  HeldBytes held;
  held.buffer = static_cast<std::uint8_t*>(
      os.obtainMemory(static_cast<std::size_t>(copyBufferSize)));
  if (held.buffer == nullptr) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  // The input stands at its start, so its end gives what is left to read.
  held.unread = os.seekToEnd(job.input);
  if (held.unread < 0 || !os.seekToStart(job.input)) {
    reportError(job, os, ErrorCode::ReadFailed);
  }
  const bool boundaries = job.lineEnd != 0 || job.pageEnd != 0;
  std::int64_t budget = job.maxSize;

  CopyTail tail;
  if (copySideBySide(job, os, tail)) {
    // The whole blocks are out; block by block from there, from the state
    // this copy would be in after writing them.
    held.unread = held.unread > tail.offset ? held.unread - tail.offset : 0;
    budget = tail.budget;
    readBlock(job, os, held);
    if (held.count == 0) {
      os.giveBackMemory(held.buffer);
      return;
    }
    if (tail.switchPending || budget == 0) {
      switchOutput(job, os);
      budget = tail.switchPending ? tail.budget : job.maxSize;
    }
  } else {
    readBlock(job, os, held);
    announceOutput(job, os);
  }

  for (;;) {
    if (held.count > budget) {
      // The piece ends among the held bytes. A budget below 0 is left by
      // an empty disk after a piece that took one byte too many.
      if (budget < 0) {
        budget = 0;
      }
      const std::int64_t piece =
          boundaries
              ? boundaryPieceLength(held.bytes(), budget, job.pageEnd != 0)
              : budget;
      // The room this piece did not take goes to the next one, so pieces
      // stay in step with multiples of the size.
      const std::int64_t shortfall = budget - piece;
      if (writeChunk(job, os, held.bytes(), piece).eofMet) {
        break;
      }
      held.first += piece;
      held.count -= piece;
      if (held.count == 0) {
        readBlock(job, os, held);
        if (held.count == 0) {
          break;
        }
      }
      switchOutput(job, os);
      // A disk that reports a free space near 2^63 bytes ("unlimited")
      // must not wrap the budget round to a negative one.
      if (__builtin_add_overflow(job.maxSize, shortfall, &budget)) {
        budget = INT64_MAX;
      }
      continue;
    }

    // All held bytes fit the current output file.
    std::int64_t count = held.count;
    if (job.trimDuplicates != 0 && held.lastBlock) {
      count = trimmedCount(held.bytes(), count);
    }
    const ChunkWritten written = writeChunk(job, os, held.bytes(), count);
    if (written.eofMet) {
      break;
    }
    budget -= written.count;
    if (copyUntouchedBlocks(job, os, held, budget)) {
      break;
    }
    readBlock(job, os, held);
    if (held.count == 0) {
      break;
    }
    if (budget == 0) {
      switchOutput(job, os);
      budget = job.maxSize;
    }
  }

  if (held.bulk != nullptr) {
    os.giveBackMemory(held.bulk);
  }
  os.giveBackMemory(held.buffer);
}

}  // namespace fenwix
