/*
 * Streams a byte range of a file through one buffer to a list of consumers, each a set of function
 * pointers called with its own self pointer. A piece needs beginReadBack, then readBackPart over
 * its ranges in ascending order, then endReadBack, all with the same worker. The hash consumer
 * keeps one running SHA-256 state per worker, so a worker must end one piece before it begins
 * another.
 */
#include "split/piece_read_back.h"

namespace fenwix {

bool ReadBack::add(const ReadBackConsumer& consumer) {
  if (count >= mostReadBackConsumers) {
    return false;
  }
  consumers[count++] = consumer;
  return true;
}

void beginReadBack(const ReadBack& readBack, int worker, int piece) {
  for (int i = 0; i < readBack.count; ++i) {
    const ReadBackConsumer& c = readBack.consumers[i];
    c.begin(c.self, worker, piece);
  }
}

bool readBackPart(Platform& os, const ReadBack& readBack, int worker,
                  FileHandle file, std::int64_t from, std::int64_t to,
                  std::uint8_t* buffer, std::size_t size) {
  for (std::int64_t at = from; at < to;) {
    const std::int64_t left = to - at;
    // With size 4096, a range of 10000 bytes goes out as 4096, 4096 and 1808.
    const std::size_t want = left < static_cast<std::int64_t>(size)
                                 ? static_cast<std::size_t>(left)
                                 : size;
    const std::int64_t got = os.readAt(file, buffer, want, at);
    // Consumers have already taken the earlier parts when a read falls short, so their results
    // then do not cover the range.
    if (got != static_cast<std::int64_t>(want)) {
      return false;
    }
    for (int i = 0; i < readBack.count; ++i) {
      const ReadBackConsumer& c = readBack.consumers[i];
      c.take(c.self, worker, buffer, want);
    }
    at += got;
  }
  return true;
}

void endReadBack(const ReadBack& readBack, int worker, int piece) {
  for (int i = 0; i < readBack.count; ++i) {
    const ReadBackConsumer& c = readBack.consumers[i];
    c.end(c.self, worker, piece);
  }
}

namespace {

void beginHash(void* self, int worker, int piece) {
  (void)piece;
  auto& hashes = *static_cast<PieceHashes*>(self);
  hashes.os->sha256Start(hashes.states[worker]);
}

void takeHash(void* self, int worker, const std::uint8_t* bytes,
              std::size_t count) {
  auto& hashes = *static_cast<PieceHashes*>(self);
  hashes.os->sha256Add(hashes.states[worker], bytes, count);
}

void endHash(void* self, int worker, int piece) {
  auto& hashes = *static_cast<PieceHashes*>(self);
  hashes.os->sha256Finish(hashes.states[worker], hashes.digests[piece]);
}

}  // namespace

ReadBackConsumer hashConsumer(PieceHashes& hashes) {
  // The consumer keeps the address of hashes, which must outlive its use.
  return ReadBackConsumer{&hashes, beginHash, takeHash, endHash};
}

}  // namespace fenwix
