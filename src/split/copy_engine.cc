#include "split/copy_engine.h"

#include "job/errors.h"
#include "platform/name_output.h"
#include "split/copy_routes.h"
#include "split/piece_end.h"
#include "split/piece_sums.h"
#include "split/piece_write.h"
#include "split/recovery_media.h"
#include "split/side_by_side.h"
#include "split/untouched_blocks.h"

namespace fenwix {

namespace {

// The bytes read from the input and not yet written, in the block buffer.
struct HeldBlock {
  std::uint8_t* buffer = nullptr;
  std::int64_t first = 0;
  std::int64_t count = 0;
  // The end of the input came while filling it: the last block.
  bool last = false;

  const std::uint8_t* bytes() const { return buffer + first; }
};

struct Copy {
  SplitJob& job;
  Platform& os;
  OutputOpener openNext;
  HeldBlock held{};
  UntouchedBlocks untouched{};
  // Room left in the current piece.
  std::int64_t budget = 0;
  // The length of a regular input, measured before the copy; a stream has
  // none.
  std::int64_t measured = 0;
  // A read gave nothing: the end of the input. Nothing is read after it: a
  // filesystem that gave nothing once may give more, which would follow a
  // trimmed block, and a terminal would wait for more.
  bool ended = false;
};

// The input ended before the length it had when it was measured (cut short
// while it was read, or a filesystem that came up short): the series would
// lack its end, so this is a failed read.
void checkLengthAtEnd(Copy& c) {
  if (c.untouched.unread == 0) {
    return;
  }
  failShortInput(c.job, c.os, c.measured - c.untouched.unread, c.measured);
}

// A read fills its block unless the input ends in it, so a short block is
// where the end came: the last block, the only one the trim may cut.
void holdBlock(Copy& c, std::int64_t count) {
  c.held.first = 0;
  c.held.count = count;
  c.held.last = count < copyBufferSize;
  if (!c.held.last) {
    return;
  }
  c.ended = true;
  if (c.job.inputIsStream) {
    c.untouched.unread = 0;  // nothing is left to read, by any way
  } else {
    checkLengthAtEnd(c);
  }
}

// A failed read must never pass for the end of the input.
void readBlock(Copy& c) {
  if (c.ended) {
    c.held.first = 0;
    c.held.count = 0;
    return;
  }
  const std::int64_t got = c.os.readFile(
      c.job.input, c.held.buffer, static_cast<std::size_t>(copyBufferSize));
  if (got < 0) {
    failCall(c.job, c.os, RunEndingError::ReadFailed, c.job.inputName);
  }
  countRead(c.untouched, got);
  holdBlock(c, got);
}

// Moves on to the next output file. With the disk pause on, the finished
// piece is put on its medium first, so the user may swap it at the prompt.
void switchOutput(Copy& c) {
  if (c.job.floppyPause && c.job.output != noFile &&
      !c.os.flushToMedium(c.job.output, c.job.outputName)) {
    failCall(c.job, c.os, RunEndingError::WriteFailed, c.job.outputName);
  }
  const bool closed = c.os.closeFile(c.job.output);
  c.job.output = noFile;
  if (!closed) {
    failCall(c.job, c.os, RunEndingError::WriteFailed, c.job.outputName);
  }
  if (c.job.writeSums) {
    sumPiece(c.job, c.os, c.job.outputName);
    // The medium may go at the prompt: it takes the list so far with it.
    if (c.job.floppyPause) {
      writeSumsSoFar(c.job, c.os);
    }
  }
  // Read back while its medium is still in the drive.
  if (c.job.mediaRecovery != nullptr) {
    noteMediaPiece(c.job, c.os, c.job.outputName);
  }
  c.openNext(c.job, c.os);
  c.job.pieceBytes = 0;
  announceOutput(c.job, c.os);
}

// The piece ends among the held bytes. False when the copy is over.
bool endPieceInHeldBytes(Copy& c) {
  // A budget below 0 is left by an empty disk after a piece that took one
  // byte too many.
  if (c.budget < 0) {
    c.budget = 0;
  }
  // A piece sized to its disk has no byte to spare beyond the free space.
  const bool sizedToDisk = c.job.fitToDisk != 0;
  const std::int64_t piece =
      c.job.lineEnd || c.job.pageEnd
          ? boundaryPieceLength(c.held.bytes(), c.budget, c.job.pageEnd,
                                sizedToDisk)
          : c.budget;
  // The room this piece did not take goes to the next one, so pieces stay
  // in step with multiples of the size; not onto the next disk, which has
  // only its own free space.
  const std::int64_t shortfall = sizedToDisk ? 0 : c.budget - piece;
  if (writeChunk(c.job, c.os, c.held.bytes(), piece).eofMet) {
    return false;
  }
  c.held.first += piece;
  c.held.count -= piece;
  if (c.held.count == 0) {
    readBlock(c);
    if (c.held.count == 0) {
      return false;
    }
  }
  switchOutput(c);
  // A disk that reports a free space near 2^63 bytes ("unlimited") must not
  // wrap the budget round to a negative one.
  if (__builtin_add_overflow(c.job.maxSize, shortfall, &c.budget)) {
    c.budget = INT64_MAX;
  }
  return true;
}

// The blocks that fit the budget whole go by the fast layer; the next one
// is held. False when an end-of-file character ended the copy.
bool moveOn(Copy& c) {
  const std::int64_t room =
      c.budget < c.untouched.unread ? c.budget : c.untouched.unread;
  const std::int64_t blocks = room / copyBufferSize;
  if (blocks > 0) {
    const BlocksMoved moved =
        moveUntouchedBlocks(c.job, c.os, c.untouched, blocks, c.held.buffer);
    if (moved.eofMet) {
      return false;
    }
    c.budget -= moved.bytes;
    if (moved.lastBlockBytes >= 0) {
      holdBlock(c, moved.lastBlockBytes);
      return true;
    }
  }
  readBlock(c);
  return true;
}

// All held bytes fit the current piece. False when the copy is over.
bool writeHeldBytes(Copy& c) {
  std::int64_t count = c.held.count;
  if (c.job.trimDuplicates && c.held.last) {
    count = trimmedCount(c.held.bytes(), count);
  }
  const ChunkWritten written = writeChunk(c.job, c.os, c.held.bytes(), count);
  if (written.eofMet) {
    return false;
  }
  c.budget -= written.count;
  if (!moveOn(c) || c.held.count == 0) {
    return false;
  }
  if (c.budget == 0) {
    switchOutput(c);
    c.budget = c.job.maxSize;
  }
  return true;
}

}  // namespace

void announceOutput(SplitJob& job, Platform& os) {
  writeOutLiteral(os, "Writing ");
  writeNameOut(os, job.outputName);
  writeOutLiteral(os, "\n");
}

void copyAndSplit(SplitJob& job, Platform& os, OutputOpener openNext) {
  Copy c{job, os, openNext};
  c.held.buffer = static_cast<std::uint8_t*>(
      os.obtainMemory(static_cast<std::size_t>(copyBufferSize)));
  if (c.held.buffer == nullptr) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  if (job.inputIsStream) {
    // No length: the blocks go on until the stream ends inside one.
    c.untouched.unread = INT64_MAX;
  } else {
    // The input stands at its start, so its end gives what is left to read.
    c.measured = os.seekToEnd(job.input);
    c.untouched.unread = c.measured;
    if (c.measured < 0 || !os.seekToStart(job.input)) {
      failRun(job, os, RunEndingError::ReadFailed);
    }
  }
  job.inputLength = job.inputIsStream ? -1 : c.untouched.unread;
  c.budget = job.maxSize;
  // Decided once, here: every part of the copy reads these routes.
  const CopyRoutes routes = chooseRoutes(copyFactsOf(job, job.inputLength));
  c.untouched.routes = routes;

  bool going = true;
  CopyTail tail;
  if (copySideBySide(job, os, routes, job.inputLength, tail)) {
    // The whole blocks are out; block by block from there, in the state
    // this copy would be in after writing them.
    c.untouched.unread =
        c.untouched.unread > tail.offset ? c.untouched.unread - tail.offset : 0;
    c.budget = tail.budget;
    readBlock(c);
    going = c.held.count > 0;
    if (going && (tail.switchPending || c.budget == 0)) {
      switchOutput(c);
      c.budget = tail.switchPending ? tail.budget : job.maxSize;
    }
  } else {
    readBlock(c);
    announceOutput(job, os);
  }
  while (going) {
    going =
        c.held.count > c.budget ? endPieceInHeldBytes(c) : writeHeldBytes(c);
  }

  releaseUntouchedBlocks(os, c.untouched);
  os.giveBackMemory(c.held.buffer);
}

}  // namespace fenwix
