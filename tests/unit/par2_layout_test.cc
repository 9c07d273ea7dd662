/*
 * Checks the byte layouts, the File ID ranking and the file names that the PAR2 layout functions
 * produce. Each builder fills a buffer the test sized beforehand and returns the bytes used, so
 * size and contents are checked together. Numbers are read back through a separate little-endian
 * reader, and the ranking is compared with a standard stable sort.
 */
#include "text/par2_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace fenwix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first byte is the lowest: 4C 00 gives 0x4C, 00 01 gives 256. A width above 8 would shift
// past the 64 bits, and the caller must keep at + width inside the vector.
std::uint64_t littleEndianAt(const Bytes& bytes, std::size_t at,
                             std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= std::uint64_t{bytes[at + i]} << (8 * i);
  }
  return value;
}

TEST(Par2Layout, HeaderHoldsMagicWholeLengthHashSetAndType) {
  Par2Digest md5{};
  Par2Digest setId{};
  // Two different fills, so that swapping the packet hash and the set ID would show.
  md5.fill(0xAA);
  setId.fill(0x55);
  Bytes header(par2HeaderSize);
  ASSERT_EQ(par2Header(header.data(), 12, md5, setId, par2CreatorType),
            par2HeaderSize);
  // Compared as memory because the magic has a zero inside, where a string comparison would stop.
  EXPECT_EQ(std::memcmp(header.data(), "PAR2\0PKT", 8), 0);
  EXPECT_EQ(littleEndianAt(header, 8, 8), 64u + 12u);
  EXPECT_TRUE(std::equal(md5.begin(), md5.end(), header.begin() + 16));
  EXPECT_TRUE(std::equal(setId.begin(), setId.end(), header.begin() + 32));
  EXPECT_EQ(std::memcmp(header.data() + 48, "PAR 2.0\0Creator\0", 16), 0);
}

TEST(Par2Layout, NamesArePaddedWithZerosToAMultipleOfFour) {
  Par2Digest zero{};
  struct Case {
    const char* name;
    std::size_t nameBytes;
  };
  // A length that is already a multiple of four gets no padding and no ending zero, and an empty
  // name adds nothing.
  for (Case c :
       {Case{"a.001", 8}, Case{"abcd", 4}, Case{"abcdefg", 8}, Case{"", 0}}) {
    std::size_t length = std::strlen(c.name);
    // Written over bytes that are not zero, so that the padding shows.
    Bytes body(par2FileDescriptionBodySize(length), 0xEE);
    // Before the name stand three 16-byte digests and the 8-byte length: 3 * 16 + 8 = 56, so
    // "a.001" makes 64.
    ASSERT_EQ(body.size(), 56 + c.nameBytes) << c.name;
    ASSERT_EQ(par2FileDescriptionBody(body.data(), zero, zero, zero, 7, c.name),
              body.size());
    EXPECT_EQ(littleEndianAt(body, 48, 8), 7u);
    for (std::size_t i = 56 + length; i < body.size(); ++i) {
      EXPECT_EQ(body[i], 0) << c.name;
    }
    Bytes source(par2FileIdSourceSize(length));
    EXPECT_EQ(source.size(), 24 + c.nameBytes);
    EXPECT_EQ(par2FileIdSource(source.data(), zero, 7, c.name), source.size());
  }
  EXPECT_EQ(par2CreatorBodySize(6), 8u);
}

TEST(Par2Layout, RanksAreTheOrderOfTheIdsAsBigNumbers) {
  // Enough IDs for every branch of the sort, some alike in their first
  // bytes, one the same as another (kept in series order).
  std::mt19937 random(7);
  std::vector<Par2Digest> ids(1000);
  for (Par2Digest& id : ids) {
    for (auto& b : id) b = static_cast<std::uint8_t>(random());
    // Leaves four possible first bytes for 1000 IDs, so many comparisons must go on to later
    // bytes.
    id[0] &= 3;
  }
  ids[10] = ids[500];
  std::vector<std::size_t> ranks(ids.size());
  std::vector<std::size_t> order(ids.size());
  par2Ranks(ids.data(), ids.size(), ranks.data(), order.data());
  std::vector<std::size_t> expected(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) expected[i] = i;
  std::stable_sort(
      expected.begin(), expected.end(),
      [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
  EXPECT_EQ(order, expected);
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    // The two arrays are inverses: order gives the index at a rank, ranks the rank of an index.
    EXPECT_EQ(ranks[order[rank]], rank);
  }
  par2Ranks(ids.data(), 0, ranks.data(), order.data());
}

TEST(Par2Layout, FileNamesOfTheSet) {
  struct Case {
    std::uint32_t exponent;
    std::uint32_t count;
    const char* name;
  };
  char name[64];
  ASSERT_TRUE(par2IndexName(name, sizeof name, "backup.tar"));
  EXPECT_STREQ(name, "backup.tar-RECOVERY.par2");
  for (Case c : {Case{0, 1, "backup.tar-RECOVERY.vol0+1.par2"},
                 Case{1, 2, "backup.tar-RECOVERY.vol1+1.par2"},
                 Case{0, 11, "backup.tar-RECOVERY.vol00+1.par2"},
                 Case{10, 11, "backup.tar-RECOVERY.vol10+1.par2"},
                 Case{7, 99, "backup.tar-RECOVERY.vol07+1.par2"}}) {
    ASSERT_TRUE(
        par2VolumeName(name, sizeof name, "backup.tar", c.exponent, c.count));
    EXPECT_STREQ(name, c.name);
  }
  // A name that does not fit is refused, not cut.
  const std::size_t exact = std::strlen("backup.tar-RECOVERY.vol07+1.par2") + 1;
  EXPECT_TRUE(par2VolumeName(name, exact, "backup.tar", 7, 99));
  EXPECT_FALSE(par2VolumeName(name, exact - 1, "backup.tar", 7, 99));
  EXPECT_FALSE(par2IndexName(name, 10, "backup.tar"));
}

}  // namespace
}  // namespace fenwix
