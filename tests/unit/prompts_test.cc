// Two-letter questions and line entry against scripted keys.
#include "console/prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "job/split_job.h"
#include "support/fake_platform.h"

namespace fenwix::testing {
namespace {

const char question[] = "Do you want to write over this file?";
const std::string shown = "Do you want to write over this file? (Y/N) ";
// Keys a question must pass over in silence: digits, other letters, a
// blank, backspace, Enter, line feed and a high byte.
const std::string ignored = std::string("07aqzS ") + "\x08\x0d\x0a\xff\x01";

TEST(Question, AnswersWithEitherLetterInEitherCaseAndIgnoresTheRest) {
  struct Case {
    std::string keys;
    int answer;
    std::string echo;
  };
  const Case cases[] = {
      {"y", 1, "Y\n"}, {"Y", 1, "Y\n"},           {"n", 0, "N\n"},
      {"N", 0, "N\n"}, {ignored + "n", 0, "N\n"}, {ignored + "Y", 1, "Y\n"},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.keys = c.keys + "Y";  // a key that must stay unread
    int answer = -1;
    EXPECT_EQ(run([&] { answer = askYesNo(os, question); }), -1);
    EXPECT_EQ(answer, c.answer) << c.keys;
    EXPECT_EQ(os.out, shown + c.echo) << c.keys;
    EXPECT_EQ(os.keysRead, static_cast<int>(c.keys.size()));
    // The question is written before the first key is read.
    ASSERT_GE(os.events.size(), 2u);
    EXPECT_EQ(os.events.front().rfind("out:", 0), 0u);
  }
}

TEST(Question, TheLettersAreTheOnesAsked) {
  FakePlatform os;
  os.keys =
      "yYn"
      "1yYs";
  const char limit[] = "Do you want to limit the (S)ize or (N)umber of files?";
  EXPECT_EQ(askChoice(os, limit, 'S', 'N'), 0) << "N is the second letter";
  EXPECT_EQ(os.out, std::string(limit) + " (S/N) N\n");
  EXPECT_EQ(os.keysRead, 3);

  os.out.clear();
  EXPECT_EQ(askChoice(os, limit, 'S', 'N'), 1) << "y does nothing, s is S";
  EXPECT_EQ(os.out, std::string(limit) + " (S/N) S\n");
  EXPECT_EQ(os.keysRead, 7);
}

// Off a terminal the bytes are those of every earlier version of the
// program, for the scripts and logs that read them.
TEST(Question, EscapeShowsItsCodeAndEndsTheRunWithStatusOne) {
  FakePlatform os;
  os.keys = "q\x1bY";
  EXPECT_EQ(run([&] { askYesNo(os, question); }), 1);
  EXPECT_EQ(os.out, shown + "\x1b\n");
  EXPECT_EQ(os.err, "");

  // Running out of keys is the same as escape.
  FakePlatform dry;
  EXPECT_EQ(run([&] { askYesNo(dry, question); }), 1);
  EXPECT_EQ(dry.out, shown + "\x1b\n");
}

// On a terminal the raw code would start a control sequence and eat the
// first character of the shell's prompt: only the line is ended.
TEST(Question, OnATerminalEscapeIsNotEchoed) {
  FakePlatform os;
  os.terminalOutput = true;
  os.keys = "q\x1bY";
  EXPECT_EQ(run([&] { askYesNo(os, question); }), 1);
  EXPECT_EQ(os.out, shown + "\n");
  // The answers are echoed there as anywhere.
  FakePlatform yes;
  yes.terminalOutput = true;
  yes.keys = "y";
  EXPECT_EQ(askYesNo(yes, question), 1);
  EXPECT_EQ(yes.out, shown + "Y\n");
}

// readLine into a buffer with a guard byte behind it.
struct Entry {
  std::string text;
  std::string out;
  int status;
  int keysRead;
};

Entry enter(const std::string& keys, std::int16_t maxChars, bool digitsOnly,
            bool terminal = false) {
  FakePlatform os;
  os.terminalOutput = terminal;
  os.keys = keys;
  char buffer[80];
  std::memset(buffer, '#', sizeof buffer);
  const int status = run([&] { readLine(os, buffer, maxChars, digitsOnly); });
  std::string text;
  if (status == -1) {
    EXPECT_EQ(buffer[std::strlen(buffer) + 1], '#')
        << "nothing written past the zero byte";
    text = buffer;
  }
  EXPECT_EQ(os.err, "");
  return Entry{text, os.out, status, os.keysRead};
}

TEST(LineEntry, TakesKeysUntilEnterWithBackspaceRubbingOut) {
  struct Case {
    std::string keys;
    bool digitsOnly;
    std::string text;
    std::string out;
  };
  const Case cases[] = {
      {"\r", false, "", "\n"},
      {"PART\r", false, "PART", "PART\n"},
      {"ab\x08"
       "c\r",
       false, "ac", "ab\b \bc\n"},
      {"\x08\x08x\r", false, "x", "x\n"},
      {"abc\x08\r", false, "ab", "abc\b \b\n"},
      {"a\x08\x08\x08"
       "b\r",
       false, "b", "a\b \bb\n"},
      // Case is kept; control codes and high bytes are text like letters.
      {"aB\t\x01\x1f\x7f\xe9\r", false, "aB\t\x01\x1f\x7f\xe9",
       "aB\t\x01\x1f\x7f\xe9\n"},
      // The digit filter drops everything but 0-9, "." and the letters of
      // the size units; the three keys with a meaning work the same.
      {"1,5\r", true, "15", "15\n"},
      {"-3\r", true, "3", "3\n"},
      {"1.2.3\r", true, "1.2.3", "1.2.3\n"},
      {"\tK 1e2\x08"
       "5\r",
       true, "K15", "K12\b \b5\n"},
      {"1.5GiB\r", true, "1.5GiB", "1.5GiB\n"},
      {"10mb\r", true, "10mb", "10mb\n"},
      {"2tkIb\r", true, "2tkIb", "2tkIb\n"},
      {"7 ex/\xc2\xb5s\r", true, "7", "7\n"},
      {"\x08"
       "7\r",
       true, "7", "7\n"},
  };
  for (const Case& c : cases) {
    const Entry e = enter(c.keys, 63, c.digitsOnly);
    EXPECT_EQ(e.status, -1);
    EXPECT_EQ(e.text, c.text) << c.keys;
    EXPECT_EQ(e.out, c.out) << c.keys;
    EXPECT_EQ(e.keysRead, static_cast<int>(c.keys.size()));
  }
}

// Off a terminal nothing more is written; on one the line is ended, so
// that the shell's prompt starts at column 1.
TEST(LineEntry, EscapeEndsTheRunWithOnlyTheLineEndedOnATerminal) {
  for (bool digitsOnly : {false, true}) {
    for (bool terminal : {false, true}) {
      const std::string lineEnd = terminal ? "\n" : "";
      Entry e = enter(
          "12\x1b"
          "3\r",
          63, digitsOnly, terminal);
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.out, "12" + lineEnd);
      EXPECT_EQ(e.keysRead, 3);
      // No keys left is escape too.
      e = enter("", 63, digitsOnly, terminal);
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.out, lineEnd);
    }
  }
}

TEST(LineEntry, EndsByItselfAtTheLimitAndLeavesTheNextKey) {
  FakePlatform os;
  os.keys = "123456789\r";
  char size[10];
  readLine(os, size, 9, true);
  EXPECT_STREQ(size, "123456789");
  EXPECT_EQ(os.out, "123456789\n");
  EXPECT_EQ(os.keysRead, 9);
  // The newline follows the ninth echo at once, before any further key.
  ASSERT_GE(os.events.size(), 2u);
  EXPECT_EQ(os.events.back(), "out:\n");

  // The Enter typed after it answers the next line entry with nothing...
  char next[10];
  readLine(os, next, 9, true);
  EXPECT_STREQ(next, "");
  EXPECT_EQ(os.out, "123456789\n\n");

  // ...and at a question it does nothing.
  FakePlatform q;
  q.keys = "abcdefghi\rn";
  char name[10];
  readLine(q, name, 9, false);
  EXPECT_EQ(askYesNo(q, question), 0);
  EXPECT_EQ(q.out, "abcdefghi\n" + shown + "N\n");

  // Backspace at the limit's edge takes a character back first.
  const Entry e = enter(
      "12345678\x08"
      "90\r",
      9, true);
  EXPECT_EQ(e.text, "123456790");
  EXPECT_EQ(e.out, "12345678\b \b90\n");
  EXPECT_EQ(e.keysRead, 11) << "the Enter is left unread";
}

TEST(LineEntry, ALimitOfNothingReadsNoKey) {
  FakePlatform os;
  os.keys = "x";
  char buffer[4] = {'#', '#', '#', '#'};
  readLine(os, buffer, 0, false);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(os.out, "\n");
  EXPECT_EQ(os.keysRead, 0);
}

TEST(LineEntry, AFullNameFitsTheNameBuffer) {
  // 4095 characters and the zero byte, and nothing written beyond.
  FakePlatform os;
  os.keys = std::string(4100, 'n');
  char buffer[nameBufferSize + 1];
  buffer[nameBufferSize] = '#';
  readLine(os, buffer, maxNameChars, false);
  EXPECT_EQ(std::string(buffer), std::string(4095, 'n'));
  EXPECT_EQ(buffer[nameBufferSize], '#');
  EXPECT_EQ(os.keysRead, 4095);
  EXPECT_EQ(os.out, std::string(4095, 'n') + "\n");
}

// On a UTF-8 terminal one backspace rubs out one character on the screen,
// which may be several bytes; the text must lose all of them, or the name
// used would not be the name shown. Elsewhere a byte is a character.
TEST(LineEntry, BackspaceTakesBackAWholeUtf8Character) {
  struct Case {
    bool utf8;
    std::string keys;
    std::string text;
  };
  const std::string cafe = "caf\xc3\xa9";    // é is two bytes
  const std::string euro = "a\xe2\x82\xac";  // € is three
  const Case cases[] = {
      {true, cafe + "\b\bf.txt\r", "caf.txt"},
      {true, euro + "\b\r", "a"},
      {true, "a\xf0\x9f\x98\x80\bb\r", "ab"},  // four bytes
      {true, "ab\bc\r", "ac"},
      {true, "\xa9\xa9\b\r", "\xa9"},  // stray bytes are one place each
      {false, cafe + "\b\bf.txt\r", "caff.txt"},
  };
  for (const Case& c : cases) {
    FakePlatform os;
    os.utf8Keyboard = c.utf8;
    os.keys = c.keys;
    char buffer[64];
    readLine(os, buffer, 63, false);
    EXPECT_EQ(std::string(buffer), c.text) << c.keys;
    // Each backspace still rubs out one place on the screen.
    std::size_t rubs = 0;
    for (std::size_t at = os.out.find("\b \b"); at != std::string::npos;
         at = os.out.find("\b \b", at + 1)) {
      ++rubs;
    }
    EXPECT_EQ(rubs, static_cast<std::size_t>(
                        std::count(c.keys.begin(), c.keys.end(), '\b')));
  }
}

}  // namespace
}  // namespace fenwix::testing
