/*
 * Checks the text side of a checksum list: reading a line into a digest and a file name, writing
 * the digest back as hex, and telling from a name which piece of a split it is. The reader takes a
 * pointer and a length, while the name helpers take C strings. Each test is a table or a few
 * direct calls, with no files touched.
 */
#include "text/sums_list.h"

#include <gtest/gtest.h>

#include <string>

namespace fenwix {
namespace {

// 64 digits for 32 bytes, in lower case because the write-back test compares with this exact text.
const std::string hex =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(SumsList, ReadsTheLinesSha256sumWritesAndRefusesOthers) {
  struct Case {
    std::string line;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {hex + "  bk.001", "bk.001"},
      {hex + " *bk.001", "bk.001"},  // binary mode: the same bytes here
      {hex + "  bk.001\r", "bk.001"},
      {hex + "  name with  spaces", "name with  spaces"},
      {"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff  x",
       "x"},
      {hex + " bk.001", nullptr},  // one space
      {hex + "\tbk.001", nullptr},
      {hex.substr(1) + "  bk.001", nullptr},  // 63 digits
      {"g" + hex.substr(1) + "  bk.001", nullptr},
      {hex + "  ", nullptr},           // no name
      {hex + "  ../bk.001", nullptr},  // names that lead elsewhere
      {hex + "  dir/bk.001", nullptr},
      {hex + "  dir\\bk.001", nullptr},
      {hex + "  ..", nullptr},
      {hex + "  .", nullptr},
      {hex + "  " + std::string(256, 'n'), nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    ListedPiece piece;
    const bool read = readListLine(c.line.data(), c.line.size(), piece);
    EXPECT_EQ(read, c.name != nullptr) << c.line;
    if (read && c.name != nullptr) {
      EXPECT_STREQ(piece.name, c.name);
      // The second and the last byte show that digit pairs were decoded in order to the end, in
      // the upper-case row too.
      EXPECT_EQ(piece.digest[1], 0x11);
      EXPECT_EQ(piece.digest[31], 0xff);
    }
  }
  // Appended in steps, since a literal would be cut at the zero; the reader gets the full length
  // and must not accept the name as "bk".
  std::string withZero = hex + "  bk";
  withZero += '\0';
  withZero += "001";
  ListedPiece piece;
  EXPECT_FALSE(readListLine(withZero.data(), withZero.size(), piece));
}

TEST(SumsList, DigestsWriteBackAsTheyWereRead) {
  ListedPiece piece;
  const std::string line = hex + "  p";
  ASSERT_TRUE(readListLine(line.data(), line.size(), piece));
  char text[digestHexChars + 1];
  digestToHex(piece.digest, text);
  EXPECT_EQ(text, hex);
}

TEST(SumsList, PieceNumbersAndStems) {
  struct NumberCase {
    const char* name;
    const char* stem;
    int number;
  };
  // -1 means no piece of this stem: the stem must match whole, followed by a dot and exactly three
  // digits.
  for (const NumberCase& c : std::initializer_list<NumberCase>{
           {"bk.001", "bk", 1},
           {"bk.999", "bk", 999},
           {"backup.tar.012", "backup.tar", 12},
           {"bk.0001", "bk", -1},
           {"bk.01", "bk", -1},
           {"bk.01x", "bk", -1},
           {"other.001", "bk", -1},
           {"bkx.001", "bk", -1},
           {"bk-SUMS.sha256", "bk", -1},
       }) {
    EXPECT_EQ(listedPieceNumber(c.name, c.stem), c.number) << c.name;
  }
  struct StemCase {
    const char* name;
    std::size_t stemLength;
  };
  // The length counts from the start of the path: "dir/backup.tar.012" has 18 characters, less 4
  // for ".012", giving 14. An empty last part gives 0.
  for (const StemCase& c : std::initializer_list<StemCase>{
           {"bk.001", 2},
           {"dir/backup.tar.012", 14},
           {"A:bk.003", 4},
           {"bk", 0},
           {".001", 0},
           {"dir/.001", 0},
           {"bk.1", 0},
           {"bk.0012", 0},
           {"A:.001", 0},
       }) {
    EXPECT_EQ(stemLengthOfPiece(c.name), c.stemLength) << c.name;
  }
  EXPECT_STREQ(lastPartOf("A:bk"), "bk");
  EXPECT_STREQ(lastPartOf("a/b\\c.001"), "c.001");
}

}  // namespace
}  // namespace fenwix
