/*
 * Runs the copy engine on an in-memory platform and compares pieces, messages, exit status and
 * event order with values worked out beforehand. Table tests call expectCopy, which runs each case
 * through copyWith with the system copy off and then on, since both ways must give the same
 * result; copyWith opens the files, runs the copy alone and returns what can be observed in a
 * CopyResult. Tests that depend on command-line options, batch mode or a change of disk run the
 * whole program through runProgram instead, and one test calls the boundary search directly. Every
 * run gets a fresh fake, so no files or events pass from one case to the next.
 */
#include "split/copy_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "run/open_files.h"
#include "split/piece_end.h"
#include "split/series_files.h"
#include "support/copy_engine_support.h"
#include "support/fake_platform.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

// The tables below also write this size as the plain number 31744, and 31743 for one byte less.
// They hold only while blockSize has that value, so a change of the block size means working out
// those cases again.
constexpr std::size_t block = blockSize;

// The fake with every read of the input in the event log, so that a test
// can tell when the engine read a block relative to its switches.
class ReadLoggingPlatform : public FakePlatform {
 public:
  std::int64_t readFile(FileHandle file, void* into,
                        std::size_t count) override {
    // Logged after the call and with the count returned, not the count asked for, so that a short
    // read at the end of the input shows as "read:5" in the event lists.
    const std::int64_t got = FakePlatform::readFile(file, into, count);
    events.push_back("read:" + std::to_string(got));
    return got;
  }
};

// What one copy left behind. Tests compare these fields after the fake itself is gone, so
// everything is copied out of it.
struct CopyResult {
  // -1 stands for a copy that returned normally; a copy that ended the run leaves its exit status
  // here, which is 1 in the failure tests.
  int status = -1;
  std::vector<std::string> pieces;  // OUT.001, OUT.002, ... in order
  std::size_t fileCount = 0;        // every file in the fake, input included
  std::string out;
  std::string err;
  std::vector<std::string> events;
  std::int64_t bytesCopiedBySystem = 0;
};

// Opens IN and the first output file as the run sequence does, then runs
// the copy alone. setup may add failures to the fake.
template <typename Setup>
CopyResult copyWith(const std::string& input, const SplitOptions& options,
                    bool copyRange, Setup setup) {
  ReadLoggingPlatform os;
  os.copyRangeEnabled = copyRange;
  os.files["IN"] = input;
  // Runs before the files are opened, so that a setting such as IN being a stream already holds
  // when openInput sees the file.
  setup(os);
  SplitJob job;
  std::strcpy(job.inputName, "IN");
  std::strcpy(job.outputName, "OUT");
  // The engine starts with the input and the first piece already open. It is handed openNextOutput
  // only for the later pieces, which is why OUT.001 has no create event in the expected lists.
  openInput(job, os);
  openNextOutput(job, os);
  job.maxSize = options.maxSize;
  job.lineEnd = options.lineEnd;
  job.pageEnd = options.pageEnd;
  job.stopAtEof = options.stopAtEof;
  job.trimDuplicates = options.trim;
  // Drops the events of the opening above, so that the expected lists begin with the engine's
  // first read.
  os.events.clear();

  CopyResult r;
  r.status = run([&] { copyAndSplit(job, os, openNextOutput); });
  // Taken before the two files are closed below; otherwise those closes would stand at the end of
  // every event list.
  r.events = os.events;
  // A copy that completes leaves the input and the last piece open for its caller, and the two
  // checks prove that both handles are still valid. After a failure the run has ended and the test
  // closes nothing.
  if (r.status == -1) {
    EXPECT_TRUE(os.closeFile(job.output));
    EXPECT_TRUE(os.closeFile(job.input));
  }
  r.pieces = piecesOf(os.files, "OUT");
  r.fileCount = os.files.size();
  r.out = os.out;
  r.err = os.err;
  r.bytesCopiedBySystem = os.bytesCopiedBySystem;
  EXPECT_EQ(os.copiesAboveLimit, 0);
  return r;
}

CopyResult copy(const std::string& input, const SplitOptions& options,
                bool copyRange = false) {
  return copyWith(input, options, copyRange, [](FakePlatform&) {});
}

std::string progressLines(std::size_t files) {
  std::string lines;
  for (std::size_t n = 1; n <= files; ++n) {
    lines += "Writing " + pieceName("OUT", static_cast<int>(n)) + "\n";
  }
  return lines;
}

struct Case {
  const char* what;
  std::string input;
  SplitOptions options;
  std::vector<std::string> pieces;
};

// Checks a completed copy, with and without the system copy of whole
// blocks: the same pieces, one progress line per piece, no further file.
void expectCopy(const Case& c) {
  // The system copy is a second path through the engine for whole blocks. Running each case both
  // ways keeps the two from drifting apart.
  for (const bool copyRange : {false, true}) {
    SCOPED_TRACE(std::string(c.what) +
                 (copyRange ? " (system copy)" : " (buffer only)"));
    const CopyResult r = copy(c.input, c.options, copyRange);
    EXPECT_EQ(r.status, -1) << r.err;
    // A wrong number of pieces leaves the function here, so the index in the loop below stays
    // within both vectors.
    ASSERT_EQ(r.pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Size and content are checked apart, and the content only as true or false, so that a
      // mismatch does not print pieces of tens of thousands of bytes.
      EXPECT_EQ(r.pieces[i].size(), c.pieces[i].size()) << "piece " << i + 1;
      EXPECT_TRUE(r.pieces[i] == c.pieces[i]) << "piece " << i + 1;
    }
    // The one extra file is IN. A needless switch at the end of the input would leave an empty
    // piece and make this count too high.
    EXPECT_EQ(r.fileCount, c.pieces.size() + 1);
    EXPECT_EQ(r.out, progressLines(c.pieces.size()));
    EXPECT_EQ(r.err, "");
  }
}

// A piece's budget is maxSize plus what the piece before left unused, or minus the byte it took
// too many. The search starts at the index equal to the budget, so a match there gives budget + 1
// bytes. In the first case the budget is 10 and the line feed at index 8 ends a piece of 9; the
// next budget is 11, and the line feed at index 9 of the rest ends a piece of 10. In the second
// case the first piece takes 11 bytes, so the next budget is 9 and the cut falls before "j".
TEST(CopyEngine, BoundarySearchWorkedExamples) {
  const Case cases[] = {
      {"line feeds, shortfall carried",
       "aaa\nbbbb\ncc\ndddddd\nee\n",
       {.maxSize = 10, .lineEnd = true},
       {"aaa\nbbbb\n", "cc\ndddddd\n", "ee\n"}},
      {"line feed at the budget position",
       "0123456789\nabcdefghij\nxyz",
       {.maxSize = 10, .lineEnd = true},
       {"0123456789\n", "abcdefghi", "j\nxyz"}},
      {"carriage return when no line feed",
       "abc\rdefghijklmn\rop",
       {.maxSize = 10, .lineEnd = true},
       {"abc\r", "defghijklmn\rop"}},
      {"form feed wins over a nearer line feed",
       "a\fbcdef\ngh\nij",
       {.maxSize = 8, .pageEnd = true},
       {"a\f", "bcdef\ngh\nij"}},
      {"line end: form feed is no boundary",
       "ab\fcdefghij",
       {.maxSize = 4, .lineEnd = true},
       {"ab\fc", "defg", "hij"}},
      {"page end falls back to line feed, not carriage return",
       "ab\ncd\ref",
       {.maxSize = 5, .pageEnd = true},
       {"ab\n", "cd\ref"}},
      {"boundary only at position 0 is not seen",
       "\nabcdefg",
       {.maxSize = 3, .lineEnd = true},
       {"\nab", "cde", "fg"}},
      {"maxSize 1: each match leaves a budget of 0",
       "a\nb\nc",
       {.maxSize = 1, .lineEnd = true},
       {"a\n", "", "b\n", "", "c"}},
  };
  // In the last case the budgets run 1, 0, 1, 0, 1. "a\n" takes 2 bytes of a budget of 1, so the
  // next piece may hold nothing and its file stays empty; after it the budget is 1 again. The
  // empty pieces are expected and keep the total within the sizes asked for.
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// The search looks at 5000 positions, from index 10000 down to 5001 for a budget of 10000. A match
// at 5001 ends a piece of 5002 bytes and leaves 4998, so the next budget is 14998. In the second
// input the line feed sits at index 5000, is not seen, and the piece is cut at exactly 10000.
TEST(CopyEngine, WindowOfFiveThousandPositions) {
  // Line feeds 5000 and 5001 places below the budget position: only the
  // first lies in the window.
  std::string near(30000, 'x');
  near[10000 - 4999] = '\n';
  std::string far(30000, 'x');
  far[10000 - 5000] = '\n';
  // A form feed in the window beats a line feed right at the budget.
  std::string page(30000, 'x');
  // This line feed would give a piece of 10001 if the nearest boundary won. After the cut at 5002
  // it lies at index 4998 of the rest, below the window of the next budget of 14998, so the second
  // piece is cut blind.
  page[10000] = '\n';
  page[10000 - 4999] = '\f';
  const Case cases[] = {
      {"deepest position in the window",
       near,
       {.maxSize = 10000, .lineEnd = true},
       cut(near, {5002, 14998, 10000})},
      {"one beyond the window",
       far,
       {.maxSize = 10000, .lineEnd = true},
       cut(far, {10000, 10000, 10000})},
      {"form feed deep in the window",
       page,
       {.maxSize = 10000, .pageEnd = true},
       cut(page, {5002, 14998, 10000})},
  };
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// Input that fits the budget is taken whole without a search: "0123456\n89" has 10 bytes at a
// budget of 10 and is not split after its line feed. Empty input still gives one piece, because
// the first output file is open before the copy starts, and a maxSize of 0 does no harm there.
TEST(CopyEngine, SizeEdgeCases) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  std::string big(70000, '\0');
  // The bytes count up and repeat only after 256, so a block that is lost, doubled or shifted
  // changes the content and not just the length. A fill of one value would hide a shift.
  std::iota(big.begin(), big.end(), '\0');
  std::string blocks(2 * block + 5, '\0');
  std::iota(blocks.begin(), blocks.end(), 'A');
  const Case cases[] = {
      {"empty input", "", {.maxSize = 10}, {""}},
      {"empty input with maxSize 0", "", {.maxSize = 0}, {""}},
      {"shorter than maxSize", "hello", {.maxSize = 10}, {"hello"}},
      {"exactly maxSize", "0123456789", {.maxSize = 10}, {"0123456789"}},
      {"exactly maxSize, line end",
       "0123456\n89",
       {.maxSize = 10, .lineEnd = true},
       {"0123456\n89"}},
      {"26 bytes at 10",
       alphabet,
       {.maxSize = 10},
       {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"26 bytes at 10, no boundary byte",
       alphabet,
       {.maxSize = 10, .lineEnd = true},
       {"abcdefghij", "klmnopqrst", "uvwxyz"}},
      {"one piece over several blocks",
       big,
       {.maxSize = 40000},
       cut(big, {40000, 30000})},
      {"maxSize of one block",
       blocks,
       {.maxSize = 31744},
       cut(blocks, {block, block, 5})},
  };
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// Inputs around whole blocks: all 'x', with a line feed as the last byte
// of the first block and blanks as the last seven bytes where asked, so
// that line end and trim each change the outcome.
std::string blockInput(std::size_t length, bool lineFeed, bool blanks) {
  std::string s(length, 'x');
  if (blanks) {
    // An input shorter than seven bytes becomes all blanks; the test on the length keeps the
    // unsigned subtraction from wrapping.
    for (std::size_t i = length >= 7 ? length - 7 : 0; i < length; ++i) {
      s[i] = ' ';
    }
  }
  // An input shorter than one block gets no line feed, even when one is asked for. The 31743-byte
  // input is therefore plain 'x', and its line end case shows that a fitting input stays whole.
  if (lineFeed && length >= block) {
    s[block - 1] = '\n';
  }
  return s;
}

// The sizes lie one byte either side of a block because the byte at the budget position may be the
// last one held or may still have to be read. At 31743 with line end, the line feed at index 31743
// makes the first piece 31744 bytes, one too many. The next budget is 31742, there is no further
// line feed, and 63493 - 31744 - 31742 leaves 7.
TEST(CopyEngine, BlockBoundaries) {
  const std::string s31743 = blockInput(block - 1, true, false);
  const std::string s31744 = blockInput(block, true, false);
  const std::string s31745 = blockInput(block + 1, true, false);
  const std::string s63493 = blockInput(2 * block + 5, true, false);
  const std::string t31743 = blockInput(block - 1, false, true);
  const std::string t31744 = blockInput(block, false, true);
  const std::string t31745 = blockInput(block + 1, false, true);
  // The seven blanks straddle a block end: two close the second block and five make up the last
  // one. Trim removes the five and leaves the two, so exactly 2 * block bytes remain.
  const std::string t63493 = blockInput(2 * block + 5, false, true);
  // Here the five trimmed bytes come off the last piece: the 7 left after pieces of 31744 and
  // 31742 shrink to 2.
  const std::string both = blockInput(2 * block + 5, true, true);
  const Case cases[] = {
      {"31743 at 31743", s31743, {.maxSize = 31743}, {s31743}},
      {"31743 at 31743 line end",
       s31743,
       {.maxSize = 31743, .lineEnd = true},
       {s31743}},
      {"31744 at 31743", s31744, {.maxSize = 31743}, cut(s31744, {31743, 1})},
      // The piece takes the whole block; the read that finds the end comes
      // before any switch, so no empty file follows.
      {"31744 at 31743 line end",
       s31744,
       {.maxSize = 31743, .lineEnd = true},
       {s31744}},
      {"31745 at 31743", s31745, {.maxSize = 31743}, cut(s31745, {31743, 2})},
      {"31745 at 31743 line end",
       s31745,
       {.maxSize = 31743, .lineEnd = true},
       cut(s31745, {block, 1})},
      {"31745 at 31744 line end",
       s31745,
       {.maxSize = 31744, .lineEnd = true},
       cut(s31745, {block, 1})},
      {"63493 at 31743",
       s63493,
       {.maxSize = 31743},
       cut(s63493, {31743, 31743, 7})},
      {"63493 at 31743 line end",
       s63493,
       {.maxSize = 31743, .lineEnd = true},
       cut(s63493, {block, 31742, 7})},
      {"63493 at 31744 line end",
       s63493,
       {.maxSize = 31744, .lineEnd = true},
       cut(s63493, {block, block, 5})},
      // Trim works on the last block only, and only on a short one.
      {"31743 trim",
       t31743,
       {.maxSize = 100000, .trim = true},
       cut(t31743, {31736})},
      {"31744 trim: full last block",
       t31744,
       {.maxSize = 100000, .trim = true},
       {t31744}},
      {"31745 trim: last block of one byte",
       t31745,
       {.maxSize = 100000, .trim = true},
       {t31745}},
      {"63493 trim: last block all blanks",
       t63493,
       {.maxSize = 100000, .trim = true},
       cut(t63493, {2 * block})},
      {"63493 line end and trim",
       both,
       {.maxSize = 31743, .lineEnd = true, .trim = true},
       cut(both, {block, 31742, 2})},
  };
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// Trim removes the whole run of equal bytes at the end, whatever their value, once at least two
// are equal. It keeps no single copy: "hello worldd" loses both of its last letters, and "aaaa"
// becomes empty.
TEST(CopyEngine, TrimOfRepeatedEndBytes) {
  std::string lastBlockOneValue(block, 'a');
  lastBlockOneValue[block - 1] = 'b';
  // Copied before the 50 'z' are added, so it holds just the first block. Those 50 bytes form a
  // last block of one value, which trim removes completely.
  const std::string fullBlock = lastBlockOneValue;
  lastBlockOneValue += std::string(50, 'z');
  // Puts three blanks at the very end of the first block and "abc" alone in the last one. An
  // engine that trimmed each block rather than the last would lose the blanks.
  std::string blanksAtBlockEnd(block - 3, 'q');
  blanksAtBlockEnd += "   abc";
  const Case cases[] = {
      {"end-of-file characters",
       "hello world\x1a\x1a\x1a",
       {.maxSize = 100, .trim = true},
       {"hello world"}},
      {"the whole run goes",
       "hello worldd",
       {.maxSize = 100, .trim = true},
       {"hello worl"}},
      {"last two differ",
       "hello world!",
       {.maxSize = 100, .trim = true},
       {"hello world!"}},
      {"all one value", "aaaa", {.maxSize = 100, .trim = true}, {""}},
      {"one byte", "a", {.maxSize = 100, .trim = true}, {"a"}},
      {"last block of one value is not written",
       lastBlockOneValue,
       {.maxSize = 100000, .trim = true},
       {fullBlock}},
      {"a run at a block end mid-input stays",
       blanksAtBlockEnd,
       {.maxSize = 100000, .trim = true},
       {blanksAtBlockEnd}},
      {"a piece end mid-input stays",
       "xxxxxxxxxxyyyyzzz",
       {.maxSize = 10, .trim = true},
       {"xxxxxxxxxx", "yyyy"}},
      {"written bytes of the run are not taken back",
       "0123456zzzzzzz",
       {.maxSize = 10, .trim = true},
       {"0123456zzz", ""}},
  };
  // In the last case the first piece has already taken three of the seven 'z' when the end is
  // trimmed. The other four go, but OUT.002 has been opened for them by then and remains as an
  // empty file.
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// The end-of-file character itself is copied and everything after it is dropped, including pieces
// that would have followed. Where the character is the last byte of a piece or of a block, no
// further file may be opened, although input is left. With trim as well, the trim comes first:
// "abc\x1a\x1a  " loses its blanks and is then cut after the first of the two characters.
TEST(CopyEngine, StopAtEndOfFileCharacter) {
  std::string eofEndsBlock(block + 10, 'e');
  eofEndsBlock[block - 1] = '\x1a';
  // Some literals are written in two parts because a hex escape takes in every hex digit that
  // follows. Joined up, the 'd' of "defgh" would become part of the escape.
  const Case cases[] = {
      {"cut after the character",
       "hello\x1aworld",
       {.maxSize = 100, .stopAtEof = true},
       {"hello\x1a"}},
      {"character first",
       "\x1ahello",
       {.maxSize = 100, .stopAtEof = true},
       {"\x1a"}},
      {"none: everything copied",
       "hello world",
       {.maxSize = 100, .stopAtEof = true},
       {"hello world"}},
      {"character across pieces",
       "hello\x1aworld",
       {.maxSize = 3, .stopAtEof = true},
       {"hel", "lo\x1a"}},
      {"last byte of a full block",
       eofEndsBlock,
       {.maxSize = 31744, .stopAtEof = true},
       {eofEndsBlock.substr(0, block)}},
      {"last byte of a piece cut without a boundary",
       "abc\x1a"
       "defgh",
       {.maxSize = 4, .lineEnd = true, .stopAtEof = true},
       {"abc\x1a"}},
      {"inside a cut piece",
       "ab\x1a"
       "cdefgh",
       {.maxSize = 4, .stopAtEof = true},
       {"ab\x1a"}},
      {"last byte of a cut piece",
       "abcde\x1a"
       "fghij",
       {.maxSize = 6, .stopAtEof = true},
       {"abcde\x1a"}},
      {"trim first, then nothing to cut",
       "abc  \x1a\x1a\x1a",
       {.maxSize = 100, .stopAtEof = true, .trim = true},
       {"abc  "}},
      {"trim the blanks, then cut",
       "abc\x1a\x1a  ",
       {.maxSize = 100, .stopAtEof = true, .trim = true},
       {"abc\x1a"}},
  };
  for (const Case& c : cases) {
    expectCopy(c);
  }
}

// A switch waits for the next read, since only that read tells whether another piece is needed.
// Were the file opened as soon as the budget is used up, an input of exactly one piece would leave
// an empty second file. The progress line waits for the first read in the same way.
TEST(CopyEngine, ProgressLineAfterTheFirstReadAndSwitchesAfterTheNext) {
  std::string blocks(2 * block + 5, 'b');
  const CopyResult r = copy(blocks, {.maxSize = 31744});
  const std::vector<std::string> expected = {
      "read:31744",     "out:Writing ",  "out:OUT.001",    "out:\n",
      "read:31744",     "close:OUT.001", "create:OUT.002", "out:Writing ",
      "out:OUT.002",    "out:\n",        "read:5",         "close:OUT.002",
      "create:OUT.003", "out:Writing ",  "out:OUT.003",    "out:\n"};
  // The short read came to the end: nothing is read after it.
  EXPECT_EQ(r.events, expected);
}

// With a budget of 31743 the line feed at index 31743 ends the piece on the last byte held.
// Nothing is left in the buffer to show that more input follows, so the read of 10 bytes has to
// come before the close and the create.
TEST(CopyEngine, PieceEndingWithTheHeldBytesReadsBeforeSwitching) {
  std::string input(block + 10, 'x');
  input[block - 1] = '\n';
  const CopyResult r = copy(input, {.maxSize = 31743, .lineEnd = true});
  const std::vector<std::string> expected = {
      "read:31744",  "out:Writing ",  "out:OUT.001",    "out:\n",
      "read:10",     "close:OUT.001", "create:OUT.002", "out:Writing ",
      "out:OUT.002", "out:\n"};
  EXPECT_EQ(r.events, expected);
  EXPECT_EQ(r.pieces, cut(input, {block, 10}));
}

// A stream is read up to the read that came back short, and no further: a
// terminal would wait there for more. Its untouched blocks go in bulk, as
// far as the budget allows, never by the system copy: in pieces of 1 MB,
// the first block, then bulk reads of eight, the second of which meets the
// end after two blocks and 5 bytes.
TEST(CopyEngine, NothingIsReadAfterTheEndOfAStream) {
  const std::string input(11 * block + 5, 's');
  for (const std::int64_t maxSize : {31744, 1000000}) {
    const CopyResult r =
        copyWith(input, {.maxSize = maxSize}, true,
                 [](FakePlatform& os) { os.streams.insert("IN"); });
    SCOPED_TRACE(maxSize);
    EXPECT_EQ(r.status, -1) << r.err;
    EXPECT_EQ(r.bytesCopiedBySystem, 0);
    std::vector<std::string> reads;
    for (const std::string& e : r.events) {
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix.
      if (e.rfind("read:", 0) == 0) {
        reads.push_back(e);
      }
    }
    ASSERT_FALSE(reads.empty());
    // The read that meets the end must be the last one. In pieces of one block that is the 5-byte
    // tail; in pieces of 1000000 the first block and a bulk read of eight leave 2 * 31744 + 5 =
    // 63493 bytes.
    EXPECT_EQ(reads.back(), maxSize == 31744 ? "read:5" : "read:63493");
    std::string joined;
    for (const std::string& piece : r.pieces) {
      joined += piece;
    }
    EXPECT_TRUE(joined == input);
  }
}

// Two blocks remain unread after the character, yet the list has a single read and no close or
// create: the engine must look for the character in a full block before it reads on or switches.
TEST(CopyEngine, EndOfFileCharacterStopsReading) {
  std::string input(3 * block, 'e');
  input[block - 1] = '\x1a';
  const CopyResult r = copy(input, {.maxSize = 31744, .stopAtEof = true});
  const std::vector<std::string> expected = {"read:31744", "out:Writing ",
                                             "out:OUT.001", "out:\n"};
  EXPECT_EQ(r.events, expected);
}

TEST(CopyEngine, WholeBlocksGoThroughTheSystemCopy) {
  std::string input(5 * block + 17, '\0');
  std::iota(input.begin(), input.end(), '\0');
  const CopyResult r = copy(input, {.maxSize = 1000000}, true);
  EXPECT_EQ(r.pieces, std::vector<std::string>{input});
  // Of the five whole blocks, four go by the system copy. One block and the 17-byte tail pass
  // through the buffer, so the count is neither five blocks nor the full length.
  EXPECT_EQ(r.bytesCopiedBySystem, static_cast<std::int64_t>(4 * block));
}

// One injected failure and the state it must leave. spaceLeft and readFailsAt count bytes, of
// output and of input.
struct FailureCase {
  const char* what;
  std::size_t length;
  std::int64_t maxSize;
  std::int64_t spaceLeft;    // INT64_MAX: no full disk
  std::int64_t readFailsAt;  // -1: reads succeed
  std::string message;
  std::vector<std::size_t> pieceSizes;  // what the output files hold after
};

// Bytes handed over before the failure stay in the files, and an output file that got none is
// removed. In the last case the first block of 31744 fills OUT.001 with 20000 and puts 11744 into
// OUT.002; the second read then fails at 40000, and no byte of that block may appear in a piece.
TEST(CopyEngine, FailuresEndTheRunWithStatusOne) {
  const FailureCase cases[] = {
      {"disk full in the second piece",
       26,
       10,
       15,
       -1,
       writeFailed + because("OUT.002", noSpace),
       {10, 5}},
      {"disk full inside a piece of whole blocks",
       100000,
       100000,
       50000,
       -1,
       writeFailed + because("OUT.001", noSpace),
       {50000}},
      {"disk full before anything",
       26,
       10,
       0,
       -1,
       writeFailed + because("OUT.001", noSpace),
       {}},  // left empty, so removed
      {"first read fails",
       100,
       10,
       INT64_MAX,
       0,
       readFailed + because("IN", ioError),
       {}},
      {"read of the second block fails",
       70000,
       100000,
       INT64_MAX,
       40000,
       readFailed + because("IN", ioError),
       {block}},
      {"read fails after a switch",
       70000,
       20000,
       INT64_MAX,
       40000,
       readFailed + because("IN", ioError),
       {20000, 11744}},
  };
  for (const FailureCase& c : cases) {
    for (const bool copyRange : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copyRange ? " (system copy)" : ""));
      std::string input(c.length, '\0');
      std::iota(input.begin(), input.end(), 'a');
      const CopyResult r = copyWith(input, {.maxSize = c.maxSize}, copyRange,
                                    [&](FakePlatform& os) {
                                      os.spaceLeft = c.spaceLeft;
                                      if (c.readFailsAt >= 0) {
                                        os.readFailsAt["IN"] = c.readFailsAt;
                                      }
                                    });
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.message);
      std::vector<std::size_t> sizes;
      for (const std::string& piece : r.pieces) {
        sizes.push_back(piece.size());
      }
      // Sizes alone would not notice wrong bytes in a partial piece, so the pieces are also joined
      // and compared with the same length of input.
      EXPECT_EQ(sizes, c.pieceSizes);
      // What was written is the start of the input, unchanged.
      std::string joined;
      for (const std::string& piece : r.pieces) {
        joined += piece;
      }
      EXPECT_TRUE(joined == input.substr(0, joined.size()));
    }
  }
}

// A read failure in a whole run must never end with status 0.
TEST(CopyEngine, ReadFailureInAWholeRun) {
  FakePlatform os;
  os.files["IN"] = std::string(70000, 'r');
  // The failure lies in the third block, which starts at 63488. The first piece of 40000 bytes is
  // complete by then and must survive.
  os.readFailsAt["IN"] = 65000;
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/S40", "/X"}), 1);
  EXPECT_EQ(os.err, readFailed + because("IN", ioError));
  EXPECT_EQ(os.files["OUT.001"].size(), 40000u);
}

TEST(CopyEngine, SizeFromTheCommandLineOverSeveralBlocks) {
  FakePlatform os;
  std::string input(70000, '\0');
  std::iota(input.begin(), input.end(), '\0');
  os.files["IN"] = input;
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/S40", "/X"}), 0);
  EXPECT_EQ(os.err, "");
  EXPECT_TRUE(os.files["OUT.001"] == input.substr(0, 40000));
  EXPECT_TRUE(os.files["OUT.002"] == input.substr(40000));
  // IN and the two pieces: 40000 bytes, as K counts 1000 here, and the remaining 30000.
  EXPECT_EQ(os.files.size(), 3u);
  EXPECT_NE(os.out.find("Writing OUT.001\nWriting OUT.002\n"),
            std::string::npos);
  EXPECT_TRUE(os.openFileNames().empty());
}

// The copy stops at the existing file without touching it, and the first piece stays. The progress
// line for OUT.002 is in the output even though that file is refused, so the line does not prove
// that a piece was written.
TEST(CopyEngine, BatchSecondOutputFileExists) {
  FakePlatform os;
  os.files["IN"] = std::string(2500, 'i');
  os.files["OUT.002"] = "keep me";
  EXPECT_EQ(os.runProgram({"IN", "OUT", "/S1/X"}), 1);
  EXPECT_EQ(os.files["OUT.001"], std::string(1000, 'i'));
  EXPECT_EQ(os.files["OUT.002"], "keep me");
  // Uses count because indexing the map would itself add an empty OUT.003.
  EXPECT_EQ(os.files.count("OUT.003"), 0u);
  EXPECT_NE(os.out.find("Writing OUT.001\nWriting OUT.002\n"),
            std::string::npos);
  EXPECT_EQ(os.err, alreadyExists("OUT.002") + writeFailed);
}

// The result is a length, the index of the match plus one, or the budget itself if nothing
// matches. The byte at index budget is examined too, so each text holds at least budget + 1 bytes.
// Kind goes before nearness: in "a\nb\rc" the line feed at index 1 wins over the carriage return
// at 3 and gives 2. With pageEnd a carriage return does not count, so "ab\rc\n" at 3 stays at 3.
TEST(BoundaryPieceLength, SearchesDownFromTheBudgetButNotPositionZero) {
  struct Search {
    const char* held;
    std::int64_t budget;
    bool pageEnd;
    std::int64_t length;
  };
  const Search cases[] = {
      {"ab\ncd", 4, false, 3},  {"abcd\n", 4, false, 5},
      {"\nabcd", 4, false, 4},  {"a\rb\nc", 4, false, 4},
      {"a\nb\rc", 4, false, 2}, {"a\nb\fc", 4, true, 4},
      {"a\fb\nc", 4, true, 2},  {"ab\rc\n", 3, true, 3},
      {"abcde", 0, false, 0},   {"a\nb", 1, false, 2},
  };
  for (const Search& c : cases) {
    const auto* held = reinterpret_cast<const std::uint8_t*>(c.held);
    EXPECT_EQ(boundaryPieceLength(held, c.budget, c.pageEnd), c.length)
        << "\"" << c.held << "\" budget " << c.budget;
  }
}

TEST(CopyEngine, PiecesSizedToEachDisk) {
  ChangingDisks os;
  os.files["IN"] = std::string(250, 'x');
  // One entry for each disk put in, and one key for each prompt. The disk with 0 free bytes uses
  // up a prompt without a piece, so three pieces of 100, 100 and 50 need four keys.
  os.freeBytes = {100, 0, 100, 100};
  os.keys = "abcd";
  EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/X"}), 0) << os.err;
  // A disk without free space gets no piece: the prompt comes again, with
  // the line that says why.
  EXPECT_EQ(os.files["A:P.001"].size(), 100u);
  EXPECT_EQ(os.files["A:P.002"].size(), 100u);
  EXPECT_EQ(os.files["A:P.003"].size(), 50u);
  EXPECT_EQ(os.files.size(), 4u);
  EXPECT_EQ(os.keysRead, 4);
  EXPECT_EQ(os.err, "fenwix: drive A: the medium on /mnt/stick is full\n");
  // Each finished piece is on its medium before the prompt to change it.
  std::vector<std::string> order;
  for (const std::string& e : os.events) {
    // Keeps only flushes, prompts and creates. The two prompts in a row in the expected list are
    // the full disk being turned down.
    if (e.rfind("flush:", 0) == 0 || e.rfind("out:Insert", 0) == 0 ||
        e.rfind("create:", 0) == 0) {
      order.push_back(e);
    }
  }
  const std::string prompt = "out:" + diskPause;
  const std::vector<std::string> expected = {
      prompt,           "create:A:P.001", "flush:A:P.001", prompt,
      prompt,           "create:A:P.002", "flush:A:P.002", prompt,
      "create:A:P.003", "flush:A:P.003"};
  EXPECT_EQ(order, expected);
}

// A piece sized to its disk never takes the byte beyond the free space,
// nor the room an earlier piece left on its own disk: each disk really
// holds no more than its free space.
class ExactDisks : public ChangingDisks {
 public:
  std::int64_t writeFile(FileHandle file, const void* from,
                         std::size_t count) override {
    const std::int64_t room =
        static_cast<std::int64_t>(free_) - static_cast<std::int64_t>(put_);
    // Passes on no more than the disk has room for, which turns an oversized piece into a short
    // write as on a real full disk. Since put_ never grows past free_, room does not become
    // negative.
    const std::size_t n =
        std::min<std::size_t>(count, static_cast<std::size_t>(room));
    const std::int64_t got = FakePlatform::writeFile(file, from, n);
    put_ += static_cast<std::uint64_t>(got > 0 ? got : 0);
    return got;
  }
  DriveSpace queryDriveSpace(std::uint8_t drive) override {
    const DriveSpace space = ChangingDisks::queryDriveSpace(drive);
    // A query marks the start of a new disk and resets the count, so it has to come before the
    // writes of its piece; until the first query there is no room at all. The cluster count is
    // compared directly with bytes, so one cluster stands for one byte.
    free_ = space.availableClusters;
    put_ = 0;
    return space;
  }

 private:
  std::uint64_t free_ = 0;
  std::uint64_t put_ = 0;
};

// Pieces sized to a disk follow stricter rules than a fixed size: no byte beyond the budget and no
// carry. In the first case a fixed size of 10 would take the line feed at index 10 as an eleventh
// byte; here it starts the next piece. In the second case the first disk keeps 3 bytes free, yet
// the second piece gets 10 and not 13, so its line feed again moves on.
TEST(CopyEngine, APieceSizedToItsDiskStaysWithinItsFreeSpace) {
  struct DiskCase {
    const char* what;
    std::string input;
    std::deque<std::uint64_t> disks;
    std::vector<std::string> pieces;
  };
  const DiskCase cases[] = {
      {"the line end just beyond the free space is not taken",
       "0123456789\nabc",
       {10, 10},
       {"0123456789", "\nabc"}},
      {"the room the first piece left is not carried",
       "abcd\nefghijklmn\nxyz",
       {8, 10, 10},
       {"abcd\n", "efghijklmn", "\nxyz"}},
      {"a boundary within the budget is still sought",
       "ab\ncdefgh",
       {5, 10},
       {"ab\n", "cdefgh"}},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExactDisks os;
    os.files["IN"] = c.input;
    os.freeBytes = c.disks;
    os.keys = "abc";
    EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/L", "/X"}), 0) << os.err;
    EXPECT_EQ(piecesOf(os.files, "A:P"), c.pieces);
  }
}

// A FAT stick larger than 4 GiB: the piece is held to the largest file of
// its filesystem, and the next piece goes onto the same stick after the
// pause.
TEST(CopyEngine, APieceIsNoLargerThanTheLargestFileOfItsDisk) {
  ChangingDisks os;
  os.files["IN"] = std::string(250, 'f');
  os.freeBytes = {1000, 900, 800};
  // The lower of the two limits counts: 1000, 900 and 800 bytes are free, but 250 bytes still go
  // out as 100, 100 and 50.
  os.largestFile[1] = 100;
  os.keys = "abc";
  EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/X"}), 0) << os.err;
  EXPECT_EQ(os.err, "");
  const std::vector<std::size_t> sizes = {100, 100, 50};
  std::vector<std::size_t> got;
  for (const std::string& p : piecesOf(os.files, "A:P"))
    got.push_back(p.size());
  EXPECT_EQ(got, sizes);
}

// Some network and FUSE filesystems report a free space of "unlimited",
// near 2^64 bytes. The budget must not wrap around to a negative one.
TEST(CopyEngine, ShortfallOnTopOfAnUnlimitedDisk) {
  ChangingDisks os;
  os.files["IN"] = "aaa\n" + std::string(20, 'b');
  // The first piece ends at the line feed after 4 bytes and leaves 6 of its 10. Adding those 6 to
  // 2^64 - 1 would wrap to 5, and the same free space read as a signed number is -1. Either would
  // break up the 20 bytes that have to arrive as one piece.
  os.freeBytes = {10, UINT64_MAX};
  os.keys = "ab";
  EXPECT_EQ(os.runProgram({"IN", "A:P", "/F", "/L", "/X"}), 0) << os.err;
  EXPECT_EQ(os.files["A:P.001"], "aaa\n");
  EXPECT_EQ(os.files["A:P.002"], std::string(20, 'b'));
  EXPECT_EQ(os.files.size(), 3u);
}

}  // namespace
}  // namespace fenwix::testing
