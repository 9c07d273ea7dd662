/*
 * Writes a chunk to the output file, cut short at an end-of-file byte when asked, then adds the
 * bytes written to the piece's and the run's totals and shows progress.
 */
#include "split/piece_write.h"

#include <cstring>

#include "job/errors.h"

namespace fenwix {

namespace {

constexpr std::uint8_t endOfFile = 26;

}  // namespace

ChunkWritten writeChunk(SplitJob& job, Platform& os, const std::uint8_t* bytes,
                        std::int64_t count) {
  ChunkWritten result{count, false};
  if (job.stopAtEof && count > 0) {
    const void* eof =
        std::memchr(bytes, endOfFile, static_cast<std::size_t>(count));
    if (eof != nullptr) {
      // The 1 added keeps the marker itself: found at index 4, it makes the count 5, and the bytes
      // after it are not written.
      result.count = static_cast<const std::uint8_t*>(eof) - bytes + 1;
      result.eofMet = true;
    }
  }
  const std::int64_t written =
      os.writeFile(job.output, bytes, static_cast<std::size_t>(result.count));
  if (written != result.count) {
    failCall(job, os, RunEndingError::WriteFailed, job.outputName);
  }
  countWritten(job, os, written);
  return result;
}

void countWritten(SplitJob& job, Platform& os, std::int64_t bytes) {
  job.pieceBytes += bytes;
  job.bytesCopied += bytes;
  os.showProgress(job.pieceBytes, job.bytesCopied, job.inputLength);
}

}  // namespace fenwix
