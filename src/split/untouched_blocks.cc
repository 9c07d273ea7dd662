#include "split/untouched_blocks.h"

#include <cstring>

#include "job/errors.h"
#include "split/piece_write.h"

namespace fenwix {

namespace {

// Gives the bytes moved. The first copy that moves nothing turns this way
// off for the rest of the run; where the routes close it, the platform is
// not even asked.
std::int64_t moveBySystemCopy(SplitJob& job, Platform& os,
                              UntouchedBlocks& layer, std::int64_t blocks) {
  if (layer.blocksPerSystemCopy < 0) {
    layer.blocksPerSystemCopy =
        layer.routes.open(CopyRoute::systemCopy)
            ? static_cast<std::int64_t>(os.maxCopyRange()) / copyBufferSize
            : 0;
  }
  std::int64_t moved = 0;
  while (blocks > 0 && layer.blocksPerSystemCopy > 0) {
    const std::int64_t step =
        blocks < layer.blocksPerSystemCopy ? blocks : layer.blocksPerSystemCopy;
    const std::int64_t wanted = step * copyBufferSize;
    const std::int64_t got =
        os.copyRange(job.input, job.output, static_cast<std::size_t>(wanted));
    if (got < 0) {
      layer.blocksPerSystemCopy = 0;
      break;
    }
    countRead(layer, got);
    // Fewer bytes than asked: the output took no more, as in a short write.
    if (got != wanted) {
      failCall(job, os, RunEndingError::WriteFailed, job.outputName);
    }
    // One step may be a megabyte: a long piece still shows it moving.
    countWritten(job, os, got);
    moved += got;
    blocks -= step;
  }
  return moved;
}

// A stream's blocks go into the piece this many at a time: about what the
// grown input pipe holds, so that the progress line moves on with each
// megabyte and each move is a few calls into the system.
constexpr std::int64_t blocksPerStreamMove = 32;

// Gives what went into the piece; refusal by the platform turns this way
// off for the rest of the run, and the blocks not moved stay in the stream
// for the bulk moves.
BlocksMoved moveStreamInside(SplitJob& job, Platform& os,
                             UntouchedBlocks& layer, std::int64_t blocks) {
  BlocksMoved moved;
  if (layer.streamMovesRefused || !layer.routes.open(CopyRoute::streamMoves)) {
    return moved;
  }
  while (blocks > 0) {
    const std::int64_t step =
        blocks < blocksPerStreamMove ? blocks : blocksPerStreamMove;
    const std::int64_t wanted = step * copyBufferSize;
    const Platform::StreamMoved got =
        os.moveStream(job.input, job.output, static_cast<std::size_t>(wanted));
    countRead(layer, got.bytes);
    if (got.end == Platform::StreamMoveEnd::readFailed) {
      failRun(job, os, RunEndingError::ReadFailed);
    }
    if (got.end == Platform::StreamMoveEnd::writeFailed) {
      failCall(job, os, RunEndingError::WriteFailed, job.outputName);
    }
    if (got.bytes > 0) {
      countWritten(job, os, got.bytes);
      moved.bytes += got.bytes;
    }
    if (got.end == Platform::StreamMoveEnd::refused) {
      layer.streamMovesRefused = true;
      return moved;
    }
    if (got.end == Platform::StreamMoveEnd::streamEnded) {
      // Nothing is left to read, by any way.
      layer.unread = 0;
      moved.lastBlockBytes = 0;
      return moved;
    }
    blocks -= step;
  }
  return moved;
}

bool haveBulkBuffer(Platform& os, UntouchedBlocks& layer) {
  if (!layer.bulkAsked) {
    layer.bulkAsked = true;
    layer.bulk = static_cast<std::uint8_t*>(os.obtainMemory(
        static_cast<std::size_t>(layer.routes.blocksPerBulkMove) *
        static_cast<std::size_t>(copyBufferSize)));
  }
  return layer.bulk != nullptr;
}

// Without the buffer, or at a read that fails, it leaves the blocks to the
// engine.
BlocksMoved moveThroughBulkBuffer(SplitJob& job, Platform& os,
                                  UntouchedBlocks& layer, std::int64_t blocks,
                                  std::uint8_t* blockBuffer) {
  BlocksMoved moved;
  if (!haveBulkBuffer(os, layer)) {
    return moved;
  }
  const std::int64_t perMove = layer.routes.blocksPerBulkMove;
  while (blocks > 0) {
    const std::int64_t step = blocks < perMove ? blocks : perMove;
    const std::int64_t wanted = step * copyBufferSize;
    const std::int64_t got =
        os.readFile(job.input, layer.bulk, static_cast<std::size_t>(wanted));
    // The bytes a stream gave before a failed read are gone: they cannot be
    // read again block by block.
    if (got < 0 && job.inputIsStream) {
      failRun(job, os, RunEndingError::ReadFailed);
    }
    if (got < 0) {
      return moved;
    }
    countRead(layer, got);
    const std::int64_t whole = got / copyBufferSize * copyBufferSize;
    if (whole > 0) {
      const ChunkWritten written = writeChunk(job, os, layer.bulk, whole);
      moved.bytes += written.count;
      if (written.eofMet) {
        moved.eofMet = true;
        return moved;
      }
    }
    if (got < wanted) {
      std::memcpy(blockBuffer, layer.bulk + whole,
                  static_cast<std::size_t>(got - whole));
      moved.lastBlockBytes = got - whole;
      return moved;
    }
    blocks -= step;
  }
  return moved;
}

}  // namespace

void countRead(UntouchedBlocks& layer, std::int64_t bytes) {
  layer.unread = layer.unread > bytes ? layer.unread - bytes : 0;
}

BlocksMoved moveUntouchedBlocks(SplitJob& job, Platform& os,
                                UntouchedBlocks& layer, std::int64_t blocks,
                                std::uint8_t* blockBuffer) {
  const std::int64_t bySystem = moveBySystemCopy(job, os, layer, blocks);
  blocks -= bySystem / copyBufferSize;
  BlocksMoved inside;
  if (blocks > 0) {
    inside = moveStreamInside(job, os, layer, blocks);
    if (inside.lastBlockBytes >= 0) {
      inside.bytes += bySystem;
      return inside;
    }
  }
  // A refusal may leave part of a block moved: only the whole blocks of
  // what is left go in bulk, never beyond the room they were given.
  blocks = (blocks * copyBufferSize - inside.bytes) / copyBufferSize;
  BlocksMoved moved;
  if (blocks > 0) {
    moved = moveThroughBulkBuffer(job, os, layer, blocks, blockBuffer);
  }
  moved.bytes += bySystem + inside.bytes;
  return moved;
}

void releaseUntouchedBlocks(Platform& os, UntouchedBlocks& layer) {
  if (layer.bulk != nullptr) {
    os.giveBackMemory(layer.bulk);
    layer.bulk = nullptr;
  }
}

}  // namespace fenwix
