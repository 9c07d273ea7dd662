/*
 * Pins down how names with control bytes in them are shown, at two levels. The first tests hand
 * byte strings straight to escapeName and nameNeedsEscapes; the last runs the whole program on a
 * FakePlatform and searches what it printed. Each table entry carries a description that is
 * printed when its check fails. Each program run gets a platform of its own, so no files or keys
 * carry over between cases.
 */
#include "text/shown_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"

namespace fenwix {
namespace {

// The buffer is filled with '?' so that a byte counted in the returned length but never written
// shows up in the comparison.
std::string shown(const std::string& name, std::size_t room = 1000) {
  std::string text(room, '?');
  text.resize(escapeName(name.data(), name.size(), text.data(), room));
  return text;
}

struct ShownCase {
  const char* what;
  // Built from a literal, so it ends at the first NUL: a case with a NUL inside would need an
  // explicit length.
  std::string name;
  std::string expected;
};

TEST(ShownName, EscapesControlBytesAndKeepsEveryCharacterElse) {
  // A byte from 0x80 to 0x9F stays only as part of a well-formed UTF-8 character: C3 90 is kept,
  // while in the overlong E0 80 9B the last two become \200\233 and E0 stays. Literals are split
  // after some hex escapes because a following letter such as 'c' would be read as another hex
  // digit.
  const ShownCase cases[] = {
      {"a plain name", "BACKUP.001", "BACKUP.001"},
      {"a path with a drive and folders", "A:dir/x y\\z.001",
       "A:dir/x y\\z.001"},
      {"the empty name", "", ""},
      {"an escape sequence", "\x1b[2JX", "\\033[2JX"},
      {"a line feed and a carriage return", "A\nB\rC", "A\\012B\\015C"},
      {"a tab, NUL's neighbour 0x01 and 0x1F", "\t\x01\x1f", "\\011\\001\\037"},
      {"DEL", "a\x7f", "a\\177"},
      {"a window title by OSC", "\x1b]0;owned\x07", "\\033]0;owned\\007"},
      {"German and Japanese in UTF-8",
       "B\xc3\xbc"
       "cher-\xe6\x97\xa5",
       "B\xc3\xbc"
       "cher-\xe6\x97\xa5"},
      {"a four-byte character", "\xf0\x9f\x93\x81", "\xf0\x9f\x93\x81"},
      {"U+00A0, the first character after the C1 block", "\xc2\xa0",
       "\xc2\xa0"},
      {"U+0080 and U+009F in UTF-8", "\xc2\x80x\xc2\x9f",
       "\\302\\200x\\302\\237"},
      {"CSI in UTF-8 (U+009B)",
       "\xc2\x9b"
       "2J",
       "\\302\\2332J"},
      {"a lone C1 byte",
       "a\x9b"
       "2J",
       "a\\2332J"},
      {"a stray C1 byte, and a lead byte before one", "\x85\xc3\xc3\x90",
       "\\205\xc3\xc3\x90"},
      {"a lead byte that a C1 byte cannot complete", "\xe2\x41\x90",
       "\xe2\x41\\220"},
      {"a continuation of U+20AC that is cut off", "\xe2\x82", "\xe2\\202"},
      {"an overlong slash and an overlong C1", "\xc0\xaf\xe0\x80\x9b",
       "\xc0\xaf\xe0\\200\\233"},
      {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\200"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\220\\200\\200"},
      {"Latin-1 letters, not UTF-8", "caf\xe9 na\xefve", "caf\xe9 na\xefve"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(shown(c.name), c.expected) << c.what;
    // The quick check must say yes exactly when escaping changes the name; a backslash alone does
    // not count.
    EXPECT_EQ(nameNeedsEscapes(c.name.data(), c.name.size()),
              c.expected != c.name)
        << c.what;
  }
}

TEST(ShownName, AnEscapeThatDoesNotFitIsLeftOutWhole) {
  // The escape needs four bytes and three are left. The "c" would still fit, but nothing after the
  // first omission is written.
  EXPECT_EQ(shown("ab\x1b"
                  "c",
                  5),
            "ab");
  // 2 + 4 fills the room exactly, with no byte kept for a terminator.
  EXPECT_EQ(shown("ab\x1b"
                  "c",
                  6),
            "ab\\033");
  // U+0080 takes eight bytes as \302\200 and seven are left; \302 alone would fit, but half a
  // character is not shown.
  EXPECT_EQ(shown("a\xc2\x80", 8), "a");
  EXPECT_EQ(shown("a\xc3\xbc", 2), "a");
}

// Every line that holds a name shows it escaped; a name typed or given
// plain stays as it was (the other tests hold those lines byte for byte).
TEST(ShownName, InEveryLineOfTheProgramThatHoldsAName) {
  // The line feed would let the rest of the name pass for a transcript line of its own.
  const std::string hostile = "P\x1b[2J\nWriting FAKE\x9b";
  const std::string escaped = "P\\033[2J\\012Writing FAKE\\233";
  struct LineCase {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    // The first piece is there before the run; its create fails.
    bool pieceExists;
    bool createFails;
    bool stdoutLine;
    std::string line;
  };
  const LineCase cases[] = {
      {"the piece that goes next at the disk pause",
       {"IN", "A:" + hostile, "/F/S1/X"},
       "k",
       false,
       false,
       true,
       "Next: A:" + escaped + ".001\n"},
      {"the stale piece after the last",
       {"IN", hostile + ".002", "/S1"},
       "y",
       true,
       false,
       false,
       "fenwix: " + escaped + ".003: left from an earlier run"},
      {"the transcript",
       {"IN", hostile, "/S1/X"},
       "",
       false,
       false,
       true,
       "Writing " + escaped + ".001\n"},
      {"a piece that exists, in batch",
       {"IN", hostile, "/S1/X"},
       "",
       true,
       false,
       false,
       escaped + ".001 already exists.\a\n"},
      {"a piece written over",
       {"IN", hostile, "/S1"},
       "y",
       true,
       false,
       true,
       escaped + ".001 has been deleted\n"},
      {"the reason of a failed create",
       {"IN", hostile, "/S1/X"},
       "",
       false,
       true,
       false,
       "fenwix: " + escaped + ".001: Permission denied\n"},
      {"the reason of an input not found",
       {"Q" + hostile, "OUT", "/S1/X"},
       "",
       false,
       false,
       false,
       "fenwix: Q" + escaped + ": No such file or directory\n"},
  };
  for (const LineCase& c : cases) {
    testing::FakePlatform os;
    os.files["IN"] = "data";
    os.keys = c.keys;
    // The four bytes of input fill one piece, so a run starting at .002 leaves .003 as the stale
    // one.
    if (c.pieceExists) {
      os.files[hostile + ".001"] = "old";
      os.files[hostile + ".002"] = "old";
      os.files[hostile + ".003"] = "old";
    }
    if (c.createFails) {
      os.createFails.insert(hostile + ".001");
    }
    os.driveTarget = hostile;
    // The status is not checked, as some cases are meant to fail.
    os.runProgram(c.args);
    const std::string& text = c.stdoutLine ? os.out : os.err;
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ":\n" << text;
    EXPECT_EQ((os.out + os.err).find('\x1b'), std::string::npos) << c.what;
    // The leading line feed matters: the escaped name still contains "Writing FAKE", only never at
    // the start of a line.
    EXPECT_EQ((os.out + os.err).find("\nWriting FAKE"), std::string::npos)
        << c.what;
  }
}

}  // namespace
}  // namespace fenwix
