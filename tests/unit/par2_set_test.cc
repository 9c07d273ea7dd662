#include "split/par2_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "split/gf16.h"
#include "support/fake_platform.h"
#include "text/par2_layout.h"

namespace fenwix {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t littleEndianAt(const std::uint8_t* bytes, std::size_t at,
                             std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= std::uint64_t{bytes[at + i]} << (8 * i);
  }
  return value;
}

// The checksum libraries are loaded before the first hash, as a run
// that makes a recovery set loads them.
class Par2Checksums : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_STREQ(loadPar2Checksums(), nullptr); }
  void TearDown() override { crc32UseZlib(false); }
};
// A set planned over the contents as pieces data.001, data.002, ...,
// its memory from the fake platform, which sees it all given back.
class Par2Engine : public Par2Checksums {
 protected:
  void TearDown() override { forgetPar2Set(os, set); }

  void startOver(std::size_t count) {
    forgetPar2Set(os, set);
    ASSERT_TRUE(startPar2Set(os, count, set));
  }

  void plan(const std::vector<Bytes>& contents) {
    startOver(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
      Par2Piece& piece = set.pieces[i];
      std::snprintf(piece.name, sizeof piece.name, "data.%03zu", i + 1);
      piece.length = contents[i].size();
      piece.first16kMd5 =
          md5Of(contents[i].data(), std::min(contents[i].size(), par2First16k));
    }
    planPar2Set(set);
  }

  Bytes description(const std::vector<Par2PieceSums>& sums) {
    Bytes packets(par2DescriptionSize(set));
    EXPECT_EQ(par2DescriptionPackets(set, sums.data(), packets.data()),
              packets.size());
    return packets;
  }

  testing::FakePlatform os;
  Par2Set set;
};

TEST_F(Par2Checksums, AreTheStandardMd5AndCrc32) {
  // The check values every MD5 and CRC-32 implementation is held to.
  const Md5Sum abc = md5Of("abc", 3);
  const Md5Sum expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                           0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(abc, expected);
  for (const bool zlib : {false, true}) {
    crc32UseZlib(zlib);
    SCOPED_TRACE(crc32LibraryName());
    EXPECT_EQ(crc32Update(0, "123456789", 9), 0xCBF43926u);
    // Parts and zeros go on where the last part ended.
    EXPECT_EQ(crc32AddZeros(crc32Update(0, "1234", 4), 3),
              crc32Update(0, "1234\0\0\0", 7));
  }
  Md5Stream parts;
  parts.add("a", 1);
  parts.add("bc", 2);
  EXPECT_EQ(parts.finish(), abc);
}

TEST_F(Par2Checksums, Crc32FromIsalIsZlibsOverEveryLengthAndAlignment) {
  if (std::strcmp(crc32LibraryName(), "ISA-L") != 0) {
    GTEST_SKIP() << "ISA-L (libisal.so.2) is not installed";
  }
  // The vector code takes bytes in blocks of 16 to 256 and the rest one by
  // one, from any alignment: lengths about each block and odd starts, each
  // going on from a running value as a piece's parts do.
  std::mt19937 random(21);
  Bytes bytes((1u << 20) + 600);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  const std::size_t lengths[] = {0,   1,   3,    15,   16,   17,      63,
                                 64,  65,  127,  128,  129,  255,     256,
                                 257, 511, 1023, 4095, 4097, 1u << 20};
  for (const std::size_t start : {0, 1, 7, 31}) {
    for (const std::size_t length : lengths) {
      const std::uint8_t* from = bytes.data() + start;
      std::uint32_t running[2];
      for (const bool zlib : {false, true}) {
        crc32UseZlib(zlib);
        running[zlib] = crc32Update(crc32Update(0xDEADBEEFu, from, length),
                                    from + length, 300);
      }
      EXPECT_EQ(running[0], running[1])
          << "from byte " << start << ", " << length << " bytes";
    }
  }
}

TEST_F(Par2Engine, SliceSizeIsTheLargestPieceRoundedUpToFour) {
  const std::uint64_t cases[][2] = {{0, 4},           {1, 4},
                                    {4, 4},           {5, 8},
                                    {100000, 100000}, {4294967295, 4294967296}};
  for (const auto& c : cases) {
    EXPECT_EQ(par2SliceSize(c[0]), c[1]) << c[0];
  }
}

std::vector<Bytes> randomContents(std::initializer_list<std::size_t> sizes,
                                  unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Bytes> contents;
  for (std::size_t size : sizes) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    contents.push_back(bytes);
  }
  return contents;
}

TEST_F(Par2Engine, SlicesTakeTheirConstantsFromTheRankOfTheirFileIds) {
  auto contents = randomContents({40000, 40000, 40000, 40000, 1235}, 1);
  plan(contents);
  ASSERT_EQ(set.sliceSize, 40000u);
  // The main packet lists the File IDs in ascending order, and each
  // piece's constant is the one of its place there.
  ASSERT_EQ(littleEndianAt(set.mainBody, 0, 8), 40000u);
  ASSERT_EQ(littleEndianAt(set.mainBody, 8, 4), 5u);
  std::vector<bool> seen(5);
  for (std::size_t i = 0; i < 5; ++i) {
    std::size_t rank = set.ranks[i];
    ASSERT_LT(rank, 5u);
    seen[rank] = true;
    EXPECT_TRUE(std::equal(set.fileIds[i].begin(), set.fileIds[i].end(),
                           set.mainBody + 12 + 16 * rank));
    EXPECT_EQ(set.constants[i], gfSliceConstant(rank));
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 5);
  ASSERT_EQ(set.mainBodySize, 12u + 5 * 16);
  for (std::size_t rank = 1; rank < 5; ++rank) {
    EXPECT_LT(std::memcmp(set.mainBody + 12 + 16 * (rank - 1),
                          set.mainBody + 12 + 16 * rank, 16),
              0);
  }
  EXPECT_EQ(set.setId, md5Of(set.mainBody, set.mainBodySize));
  // A File ID covers the name: the same bytes under other names reorder.
  Par2Digest first = set.fileIds[0];
  std::snprintf(set.pieces[0].name, sizeof set.pieces[0].name, "other.001");
  planPar2Set(set);
  EXPECT_NE(set.fileIds[0], first);
}

TEST_F(Par2Engine, AnEmptyPieceStaysOutOfTheSetAndTakesNoConstant) {
  auto contents = randomContents({500, 0, 300, 0}, 9);
  plan(contents);
  EXPECT_EQ(set.ranks[1], par2NotInSet);
  EXPECT_EQ(set.ranks[3], par2NotInSet);
  ASSERT_EQ(littleEndianAt(set.mainBody, 8, 4), 2u);
  ASSERT_EQ(set.mainBodySize, 12u + 2 * 16);
  // The two pieces with bytes take the first two constants between them.
  EXPECT_EQ(set.ranks[0] + set.ranks[2], 1u);
  EXPECT_EQ(set.constants[0], gfSliceConstant(set.ranks[0]));
  EXPECT_EQ(set.constants[2], gfSliceConstant(set.ranks[2]));
  Bytes packets = description(std::vector<Par2PieceSums>(contents.size()));
  std::size_t descriptions = 0;
  for (std::size_t at = 0; at < packets.size();
       at += littleEndianAt(packets.data(), at + 8, 8)) {
    descriptions +=
        std::memcmp(packets.data() + at + 48, "PAR 2.0\0FileDesc", 16) == 0;
  }
  EXPECT_EQ(descriptions, 2u);
}

// Recovery slices folded in windows of the given size, all pieces'
// window at one offset before the next.
std::vector<Bytes> foldInWindows(const Par2Set& set,
                                 const std::vector<Bytes>& contents,
                                 std::uint32_t count, std::size_t window) {
  std::vector<Bytes> slices(count, Bytes(set.sliceSize));
  for (std::size_t offset = 0; offset < set.sliceSize; offset += window) {
    std::vector<std::uint8_t*> accumulators;
    for (auto& slice : slices) accumulators.push_back(slice.data() + offset);
    for (std::size_t p = 0; p < contents.size(); ++p) {
      if (offset >= contents[p].size())
        continue;
      std::size_t length = std::min(window, contents[p].size() - offset);
      par2FoldWindow(set, p, contents[p].data() + offset, length,
                     accumulators.data(), 0, count);
    }
  }
  return slices;
}

TEST_F(Par2Engine, RecoverySlicesDoNotDependOnTheWindows) {
  // An odd last piece: its lone last byte is the low byte of a word.
  auto contents = randomContents({6000, 6000, 6000, 2021}, 3);
  plan(contents);
  ASSERT_EQ(set.sliceSize, 6000u);
  // Six slices: more than one group of factors at once.
  auto whole = foldInWindows(set, contents, 6, set.sliceSize);
  for (std::size_t window : {2u, 64u, 1000u, 4096u}) {
    EXPECT_EQ(foldInWindows(set, contents, 6, window), whole) << window;
  }
  // Exponent 0 is the XOR of the pieces, each padded with zeros.
  Bytes sum(set.sliceSize);
  for (const Bytes& piece : contents) {
    for (std::size_t i = 0; i < piece.size(); ++i) sum[i] ^= piece[i];
  }
  EXPECT_EQ(whole[0], sum);
  // Exponent e: each word times its piece's constant to the e.
  std::uint16_t word = 0;
  for (std::size_t p = 0; p < contents.size(); ++p) {
    std::uint16_t w =
        static_cast<std::uint16_t>(contents[p][100] | contents[p][101] << 8);
    word ^= gfMultiply(w, gfPower(set.constants[p], 2));
  }
  EXPECT_EQ(whole[2][100] | whole[2][101] << 8, word);
  // Accumulators for a later exponent alone give that slice only.
  Bytes later(set.sliceSize);
  std::uint8_t* start = later.data();
  for (std::size_t p = 0; p < contents.size(); ++p) {
    par2FoldWindow(set, p, contents[p].data(), contents[p].size(), &start, 5,
                   1);
  }
  EXPECT_EQ(later, whole[5]);
}

TEST_F(Par2Engine, SliceChecksumsCoverTheZeroPadding) {
  Bytes piece = {1, 2, 3, 4, 5};
  Par2PieceChecksums checksums;
  checksums.add(piece.data(), 2);
  checksums.add(piece.data() + 2, 3);
  Par2PieceSums sums = checksums.finish(12);
  Bytes padded = piece;
  padded.resize(12);
  EXPECT_EQ(sums.fileMd5, md5Of(piece.data(), piece.size()));
  EXPECT_EQ(sums.sliceMd5, md5Of(padded.data(), padded.size()));
  EXPECT_EQ(sums.sliceCrc32, crc32Update(0, padded.data(), padded.size()));
}

TEST_F(Par2Engine, EveryPacketIsWholeAndHashedOverSetTypeAndBody) {
  auto contents = randomContents({300, 200}, 5);
  plan(contents);
  std::vector<Par2PieceSums> sums;
  for (const Bytes& piece : contents) {
    Par2PieceChecksums checksums;
    checksums.add(piece.data(), piece.size());
    sums.push_back(checksums.finish(set.sliceSize));
  }
  Bytes packets = description(sums);
  std::vector<std::string> types;
  for (std::size_t at = 0; at < packets.size();) {
    ASSERT_EQ(std::memcmp(packets.data() + at, "PAR2\0PKT", 8), 0);
    std::size_t length = littleEndianAt(packets.data(), at + 8, 8);
    ASSERT_EQ(length % 4, 0u);
    ASSERT_LE(at + length, packets.size());
    Md5Sum hash =
        md5Of(packets.data() + at + par2HashedFrom, length - par2HashedFrom);
    EXPECT_TRUE(
        std::equal(hash.begin(), hash.end(), packets.begin() + at + 16));
    EXPECT_TRUE(std::equal(set.setId.begin(), set.setId.end(),
                           packets.begin() + at + 32));
    types.emplace_back(reinterpret_cast<const char*>(packets.data() + at + 48),
                       16);
    at += length;
  }
  const std::string fileDesc("PAR 2.0\0FileDesc", 16);
  const std::string ifsc("PAR 2.0\0IFSC\0\0\0\0", 16);
  EXPECT_EQ(types, (std::vector<std::string>{
                       std::string("PAR 2.0\0Main\0\0\0\0", 16), fileDesc, ifsc,
                       fileDesc, ifsc, std::string("PAR 2.0\0Creator\0", 16)}));
  // The recovery packet's header covers the exponent and the slice.
  Bytes slice(set.sliceSize, 0x42);
  Md5Stream hash = par2RecoveryHash(set, 3);
  hash.add(slice.data(), slice.size());
  Md5Sum packetMd5 = hash.finish();
  Bytes packet(par2RecoveryStartSize);
  ASSERT_EQ(par2RecoveryPacketStart(set, 3, packetMd5, packet.data()),
            par2HeaderSize + 4);
  EXPECT_EQ(littleEndianAt(packet.data(), 8, 8),
            par2HeaderSize + 4 + set.sliceSize);
  EXPECT_EQ(littleEndianAt(packet.data(), 64, 4), 3u);
  packet.insert(packet.end(), slice.begin(), slice.end());
  EXPECT_EQ(
      md5Of(packet.data() + par2HashedFrom, packet.size() - par2HashedFrom),
      packetMd5);
}

}  // namespace
}  // namespace fenwix
