// A name is data: whatever bytes a series name holds, the screen and the
// log show the program's own lines and nothing the name could make a
// terminal do.
#include <gtest/gtest.h>

#include <string>

#include "support/process_driver.h"
#include "support/program_texts.h"
#include "support/tmux_screen.h"

namespace fenwix::testing {
namespace {

// Sets the window title, clears the screen, goes back to column 1 and
// starts a line that looks like one of the transcript's.
const std::string hostile = "P\x1b]0;owned\x07\x1b[2J\rX\nWriting FAKE";
const std::string shown = "P\\033]0;owned\\007\\033[2J\\015X\\012Writing FAKE";

const std::string programTitle = title.substr(0, title.size() - 1);

TEST(HostileNames, LeaveTheScreenAndTheTitleAsAPlainNameWould) {
  TempDir plainDir;
  plainDir.write("IN", std::string(2500, 'x'));
  TmuxScreen plain(fenwixLine({"IN", "PLAIN", "/S1/X"}), plainDir.path(), 80);
  SKIP_UNLESS_SHOWN(plain);
  ASSERT_EQ(plain.finalScreen(),
            (Rows{programTitle, "Writing PLAIN.001", "Writing PLAIN.002",
                  "Writing PLAIN.003", "[exit 0]"}));

  TempDir dir;
  dir.write("IN", std::string(2500, 'x'));
  TmuxScreen screen(fenwixLine({"IN", hostile, "/S1/X"}), dir.path(), 80);
  SKIP_UNLESS_SHOWN(screen);
  EXPECT_EQ(screen.finalScreen(),
            (Rows{programTitle, "Writing " + shown + ".001",
                  "Writing " + shown + ".002", "Writing " + shown + ".003",
                  "[exit 0]"}));
  EXPECT_EQ(screen.title(), plain.title());
  EXPECT_EQ(dir.read(hostile + ".002"), std::string(1000, 'x'));

  // Run again, the pieces are in the way: the error lines hold the name.
  TmuxScreen again(fenwixLine({"IN", hostile, "/S1/X"}), dir.path(), 80);
  const Rows rows = again.finalScreen();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[1], shown + ".001 already exists.");
  EXPECT_EQ(rows.back(), "[exit 1]");
  EXPECT_EQ(again.title(), plain.title());
}

// In a log every line is one of the program's, so no line can be forged.
TEST(HostileNames, ForgeNoLineOfALog) {
  struct LogCase {
    const char* what;
    std::string name;
    std::string shownName;
  };
  const LogCase cases[] = {
      {"control sequences and a line feed", hostile, shown},
      {"invalid UTF-8, C1 controls and DEL", "B\xff\x9b\xc2\x85\x7f",
       "B\xff\\233\\302\\205\\177"},
      {"a name in UTF-8 stays as it is",
       "B\xc3\xbc"
       "cher",
       "B\xc3\xbc"
       "cher"},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("IN", std::string(1500, 'x'));
    const PipedRun run = runPiped({"IN", c.name, "/S1/X"}, dir.path());
    EXPECT_EQ(run.ended.exitCode, 0);
    EXPECT_EQ(run.out, title + "Writing " + c.shownName + ".001\nWriting " +
                           c.shownName + ".002\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.exists(c.name + ".002"));

    const PipedRun again = runPiped({"IN", c.name, "/S1/X"}, dir.path());
    EXPECT_EQ(again.ended.exitCode, 1);
    EXPECT_EQ(again.err.rfind(c.shownName + ".001 already exists.\a\n", 0), 0u)
        << again.err;
  }
}

}  // namespace
}  // namespace fenwix::testing
