#include "text/piece_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job/split_job.h"

namespace fenwix {
namespace {

std::string firstPiece(const char* series) {
  char name[nameBufferSize];
  std::strcpy(name, series);
  const SeriesStart start = readSeriesStart(name);
  writePieceNumber(name, start.stemLength, start.number);
  return name;
}

// Each series name against the first piece it gives, and the one after.
TEST(PieceName, SeriesNamesAgainstPieceNames) {
  struct Case {
    const char* series;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"P", "P.001", "P.002"},
      {"P.5", "P.005", "P.006"},
      {"backup.tar.7", "backup.tar.007", "backup.tar.008"},
      {"A.1234", "A.234", "A.235"},
      {"A.40000", "A.000", "A.001"},
      {"backup.tar.gz", "backup.tar.gz.001", "backup.tar.gz.002"},
      {"OUT.TXT", "OUT.TXT.001", "OUT.TXT.002"},
      {"dir/.cfg", "dir/.cfg.001", "dir/.cfg.002"},
      {"A.-5", "A.-5.001", "A.-5.002"},
      {"P.", "P.001", "P.002"},
      {"P..", "P..001", "P..002"},
      {"data.7", "data.007", "data.008"},
      {"-", "-.001", "-.002"},
      {"stdin", "stdin.001", "stdin.002"},
      // The '.' that begins the last part is a hidden file's, never a number.
      {".5", ".5.001", ".5.002"},
      {"dir/.5", "dir/.5.001", "dir/.5.002"},
      {"A:.5", "A:.5.001", "A:.5.002"},
      {".hidden.5", ".hidden.005", ".hidden.006"},
      // Only the last part counts: after the last separator or the drive.
      {"my.parts/P.5", "my.parts/P.005", "my.parts/P.006"},
      {"logs.d/app.log", "logs.d/app.log.001", "logs.d/app.log.002"},
      {"a.1\\b", "a.1\\b.001", "a.1\\b.002"},
      {"A:7", "A:7.001", "A:7.002"},
      {"A:x.7", "A:x.007", "A:x.008"},
      {"x.5/", "x.5/.001", "x.5/.001.002"},
      // Digits only after the '.': no sign, no blank, no letter.
      {"A.+5", "A.+5.001", "A.+5.002"},
      {"A. 5", "A. 5.001", "A. 5.002"},
      {"A.5x", "A.5x.001", "A.5x.002"},
      {"A.00012", "A.012", "A.013"},
      {"A.998", "A.998", "A.999"},
      {"", ".001", ".001.002"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstPiece(c.series), c.first) << c.series;
    char next[nameBufferSize];
    ASSERT_TRUE(nextPieceName(c.first, next, sizeof next)) << c.series;
    EXPECT_STREQ(next, c.second) << c.series;
  }
}

// What a piece name gives back is its own stem and number, so that every
// later piece has the length of the first: the stem never grows. (The
// names whose last part is empty, a folder's, never reach the numbering:
// the table above shows why.)
TEST(PieceName, APieceNameGivesBackItsStemAndNumber) {
  for (const char* piece :
       {"P.001", "P..001", "OUT.TXT.001", "dir/.cfg.009", "A:.5.010",
        "A:backup.tar.001", "parts/stdin.998", "A.-5.001", "x.000"}) {
    const SeriesStart start = readSeriesStart(piece);
    EXPECT_EQ(start.stemLength + pieceNumberChars, std::strlen(piece)) << piece;
    EXPECT_EQ(pieceNameLength(piece), std::strlen(piece)) << piece;
    char next[nameBufferSize];
    ASSERT_TRUE(nextPieceName(piece, next, sizeof next)) << piece;
    EXPECT_EQ(std::strlen(next), std::strlen(piece)) << piece;
  }
}

TEST(PieceName, NoPieceAfter999AndNoneBeyondTheRoom) {
  char next[16] = "untouched";
  EXPECT_FALSE(nextPieceName("P.999", next, sizeof next));
  EXPECT_FALSE(nextPieceName("A:x.7.999", next, sizeof next));
  EXPECT_STREQ(next, "untouched");
  // "P.001" and its zero take 6 bytes.
  EXPECT_FALSE(nextPieceName("P.001", next, 5));
  EXPECT_TRUE(nextPieceName("P.001", next, 6));
  EXPECT_STREQ(next, "P.002");
}

TEST(PieceName, FoldersAndTheSeriesInThem) {
  struct Case {
    const char* folder;
    bool endsAsFolder;
    const char* part;
    const char* series;
  };
  const Case cases[] = {
      {"parts/", true, "app.log", "parts/app.log"},
      {"parts\\", true, "app.log", "parts\\app.log"},
      {"A:", true, "backup.tar", "A:backup.tar"},
      {"a:", true, "stdin", "a:stdin"},
      {"A:sub", false, "data.7", "A:sub/data.7"},
      {"A:sub\\", true, "data.7", "A:sub\\data.7"},
      {"parts", false, "app.log", "parts/app.log"},
      {".", false, "IN", "./IN"},
      {"/", true, "IN", "/IN"},
      {"AB:", false, "IN", "AB:/IN"},
      {"A:x", false, "IN", "A:x/IN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(endsAsFolder(c.folder), c.endsAsFolder) << c.folder;
    char name[nameBufferSize];
    std::strcpy(name, c.folder);
    ASSERT_TRUE(putInFolder(name, c.part, sizeof name)) << c.folder;
    EXPECT_STREQ(name, c.series) << c.folder;
  }
  EXPECT_FALSE(endsAsFolder(""));
  EXPECT_FALSE(endsAsFolder("A"));
  EXPECT_STREQ(lastPart("A:backup.tar"), "backup.tar");
  EXPECT_STREQ(lastPart("logs.d/app.log"), "app.log");
  EXPECT_STREQ(lastPart("C:\\WORK.1\\DATA.TXT"), "DATA.TXT");
  EXPECT_STREQ(lastPart("A:"), "");

  // A series that would not fit leaves the folder as it was; so does an
  // empty part, which would make a name that grows.
  char name[8] = "parts/";
  EXPECT_FALSE(putInFolder(name, "a.b", sizeof name));
  EXPECT_FALSE(putInFolder(name, "", sizeof name));
  EXPECT_STREQ(name, "parts/");
  EXPECT_TRUE(putInFolder(name, "a", sizeof name));
  EXPECT_STREQ(name, "parts/a");
}

}  // namespace
}  // namespace fenwix
