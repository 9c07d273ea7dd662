#include "text/par2_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fenwix {
namespace {

std::uint64_t littleEndianAt(const Par2Bytes& bytes, std::size_t at,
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
  md5.fill(0xAA);
  setId.fill(0x55);
  Par2Bytes header = par2Header(12, md5, setId, par2CreatorType);
  ASSERT_EQ(header.size(), par2HeaderSize);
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
  for (Case c :
       {Case{"a.001", 8}, Case{"abcd", 4}, Case{"abcdefg", 8}, Case{"", 0}}) {
    Par2Bytes body = par2FileDescriptionBody(zero, zero, zero, 7, c.name);
    ASSERT_EQ(body.size(), 56 + c.nameBytes) << c.name;
    EXPECT_EQ(littleEndianAt(body, 48, 8), 7u);
    for (std::size_t i = 56 + std::strlen(c.name); i < body.size(); ++i) {
      EXPECT_EQ(body[i], 0) << c.name;
    }
    EXPECT_EQ(par2FileIdSource(zero, 7, c.name).size(), 24 + c.nameBytes);
  }
  EXPECT_EQ(par2CreatorBody("FENWIX").size(), 8u);
}

TEST(Par2Layout, FileNamesOfTheSet) {
  struct Case {
    std::uint32_t exponent;
    std::uint32_t count;
    const char* name;
  };
  EXPECT_EQ(par2IndexName("backup.tar"), "backup.tar-RECOVERY.par2");
  for (Case c : {Case{0, 1, "backup.tar-RECOVERY.vol0+1.par2"},
                 Case{1, 2, "backup.tar-RECOVERY.vol1+1.par2"},
                 Case{0, 11, "backup.tar-RECOVERY.vol00+1.par2"},
                 Case{10, 11, "backup.tar-RECOVERY.vol10+1.par2"},
                 Case{7, 99, "backup.tar-RECOVERY.vol07+1.par2"}}) {
    EXPECT_EQ(par2VolumeName("backup.tar", c.exponent, c.count), c.name);
  }
}

}  // namespace
}  // namespace fenwix
