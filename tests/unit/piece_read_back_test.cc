// Reading a piece back for several consumers at once: each sees every byte
// once, in order, whatever the buffer and however the piece is read in
// parts; a piece shorter than asked for is no whole read.
#include "split/piece_read_back.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

// A consumer that keeps what it was given, by worker, and what ended.
struct Recorder {
  std::string bytes[2];
  std::string events;
};

ReadBackConsumer recorder(Recorder& r) {
  ReadBackConsumer c;
  c.self = &r;
  c.begin = [](void* self, int worker, int piece) {
    auto& rec = *static_cast<Recorder*>(self);
    rec.bytes[worker].clear();
    rec.events += "begin " + std::to_string(piece) + ";";
  };
  c.take = [](void* self, int worker, const std::uint8_t* bytes,
              std::size_t count) {
    static_cast<Recorder*>(self)->bytes[worker].append(
        reinterpret_cast<const char*>(bytes), count);
  };
  c.end = [](void* self, int, int piece) {
    static_cast<Recorder*>(self)->events +=
        "end " + std::to_string(piece) + ";";
  };
  return c;
}

TEST(PieceReadBack, EveryConsumerSeesEveryByteOnceInOrder) {
  FakePlatform os;
  std::string piece;
  for (int i = 0; i < 1000; ++i) {
    piece += static_cast<char>('a' + i * 7 % 26);
  }
  os.files["P"] = piece;
  ASSERT_EQ(os.loadSha256(), nullptr);
  Sha256State expectedState;
  os.sha256Start(expectedState);
  os.sha256Add(expectedState, piece.data(), piece.size());
  std::uint8_t expected[digestBytes];
  os.sha256Finish(expectedState, expected);

  // Buffers that divide the parts, that do not, and one larger than all.
  for (const std::size_t size :
       {std::size_t{10}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE("buffer " + std::to_string(size));
    Recorder first;
    Sha256State states[2];
    std::uint8_t digests[3][digestBytes] = {};
    PieceHashes hashes{&os, states, digests};
    ReadBack readBack;
    ASSERT_TRUE(readBack.add(recorder(first)));
    ASSERT_TRUE(readBack.add(hashConsumer(hashes)));
    const FileHandle file = os.openInputFile("P");
    std::string buffer(size, '\0');
    auto* into = reinterpret_cast<std::uint8_t*>(buffer.data());
    beginReadBack(readBack, 1, 2);
    EXPECT_TRUE(readBackPart(os, readBack, 1, file, 0, 333, into, size));
    EXPECT_TRUE(readBackPart(os, readBack, 1, file, 333, 1000, into, size));
    endReadBack(readBack, 1, 2);
    EXPECT_EQ(first.bytes[1], piece);
    EXPECT_EQ(first.events, "begin 2;end 2;");
    EXPECT_EQ(std::memcmp(digests[2], expected, digestBytes), 0);
    // Past the piece's end: not whole.
    EXPECT_FALSE(readBackPart(os, readBack, 1, file, 990, 1010, into, size));
  }
}

TEST(PieceReadBack, ConsumersHaveRoomUpToTheirMost) {
  Recorder r;
  ReadBack readBack;
  for (int i = 0; i < mostReadBackConsumers; ++i) {
    EXPECT_TRUE(readBack.add(recorder(r)));
  }
  EXPECT_FALSE(readBack.add(recorder(r)));
  EXPECT_EQ(readBack.count, mostReadBackConsumers);
}

}  // namespace
}  // namespace fenwix::testing
