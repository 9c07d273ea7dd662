// The status line of a long piece, on a real terminal's screen: tmux runs
// the program in a window of its own and shows the screen as a person
// would see it, so that what is judged is what the cursor movements and
// erasures leave, not which bytes were sent. The input is the tests'
// filesystem's slow file, so that a piece lasts for seconds. Off a
// terminal the line must leave no trace at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_mount.h"
#include "support/process_driver.h"
#include "support/program_texts.h"
#include "support/tmux_screen.h"

namespace fenwix::testing {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string programTitle = title.substr(0, title.size() - 1);

// Six megabytes at two a second: a first piece of five that takes about
// two and a half seconds, in which the line appears after one.
const std::vector<std::string> slowInput = {"--size=6000000",
                                            "--slow-rate=2000000"};

bool isProgressRow(const std::string& row) {
  return row.rfind("  ", 0) == 0 && row.size() > 2;
}

// The pieces go to the tests' filesystem as drive A:, as they would to a
// stick: there they are written one after the other, each in its turn
// (pieces side by side on a local disk show the line as far as all bytes
// from the start are out).
void linkDrive(const FaultMount& fs, const TempDir& cwd) {
  ASSERT_EQ(symlink(fs.path().c_str(), cwd.file("A:").c_str()), 0);
}

// The status line under "Writing A:PART.001", alone on the last row.
bool progressUnderFirstPiece(const Rows& r) {
  return r.size() == 3 && r[1] == "Writing A:PART.001" && isProgressRow(r[2]);
}

TEST(ProgressLine, AppearsUnderWritingDuringASlowPieceMovesAndIsGoneAtTheEnd) {
  for (const int columns : {80, 30}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    FaultMount fs(slowInput);
    SKIP_UNLESS_MOUNTED(fs);
    TempDir local;
    linkInto(fs, local);
    linkDrive(fs, local);
    TmuxScreen screen(fenwixLine({"fs/slow", "A:PART", "/S5000/X"}),
                      local.path(), columns);
    SKIP_UNLESS_SHOWN(screen);

    const Rows first = screen.waitFor(progressUnderFirstPiece);
    ASSERT_FALSE(first.empty()) << "no progress line during the first piece";
    const std::string line = first[2];
    // Cut so that it never wraps: nothing came onto a fourth row.
    EXPECT_LE(line.size(), static_cast<std::size_t>(columns - 1)) << line;
    if (columns == 80) {
      EXPECT_TRUE(contains(line, " into this piece, ")) << line;
      EXPECT_TRUE(contains(line, "% of the input, ")) << line;
      EXPECT_TRUE(contains(line, "B/s, 0:0")) << line;
      EXPECT_TRUE(contains(line, " so far, ")) << line;
      EXPECT_TRUE(contains(line, " left")) << line;
    } else {
      EXPECT_EQ(line.size(), 29u) << line;
    }
    if (columns == 80) {
      // Redrawn in place as the piece goes on, before the next one starts.
      const Rows later = screen.waitFor([&](const Rows& r) {
        return (progressUnderFirstPiece(r) && r[2] != line) ||
               (r.size() >= 3 && r[2].rfind("Writing A:PART.002", 0) == 0);
      });
      EXPECT_TRUE(progressUnderFirstPiece(later))
          << "the line did not move during the first piece";
    }

    const Rows end = screen.finalScreen();
    EXPECT_EQ(end, (Rows{programTitle, "Writing A:PART.001",
                         "Writing A:PART.002", "[exit 0]"}));
  }
}

// A run on the slow file, shown long enough for the line, and the same run
// on the fast one, where it never appears, must leave the same screen.
// "IN" leads to one file or the other, so that the texts name the same
// file. answers gives a key for each question or prompt the run meets,
// by the text that ends the last row while it waits.
struct SameScreenCase {
  const char* what;
  std::vector<std::string> faults;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> answers;
  // Made in the working folder before the run.
  std::vector<std::string> existingFiles;
};

Rows screenOfRun(const SameScreenCase& c, const std::string& input,
                 bool expectProgress) {
  FaultMount fs([&] {
    std::vector<std::string> options = slowInput;
    options.insert(options.end(), c.faults.begin(), c.faults.end());
    return options;
  }());
  if (!fs.skipReason().empty()) {
    return {};
  }
  TempDir local;
  EXPECT_EQ(symlink(fs.file(input).c_str(), local.file("IN").c_str()), 0);
  linkDrive(fs, local);
  for (const std::string& name : c.existingFiles) {
    std::ofstream(fs.file(name)) << "old\n";
  }
  TmuxScreen screen(fenwixLine(c.args), local.path(), 80);
  if (!screen.skipReason().empty()) {
    return {};
  }
  bool progressSeen = false;
  for (;;) {
    const Rows now = screen.waitFor([&](const Rows& r) {
      if (r.empty()) {
        return false;
      }
      if (isProgressRow(r.back())) {
        progressSeen = true;
      }
      for (const auto& [prompt, key] : c.answers) {
        if (r.back().size() >= prompt.size() &&
            r.back().compare(r.back().size() - prompt.size(), prompt.size(),
                             prompt) == 0) {
          return true;
        }
      }
      return r.back().rfind("[exit ", 0) == 0;
    });
    if (now.empty() || now.back().rfind("[exit ", 0) == 0) {
      EXPECT_EQ(progressSeen, expectProgress) << input;
      return now;
    }
    for (const auto& [prompt, key] : c.answers) {
      if (now.back().size() >= prompt.size() &&
          now.back().compare(now.back().size() - prompt.size(), prompt.size(),
                             prompt) == 0) {
        screen.sendKeys(key);
        break;
      }
    }
    // Until the screen has taken the key.
    screen.waitFor([&](const Rows& r) { return r != now; });
  }
}

TEST(ProgressLine, IsErasedBeforeAnyOtherTextSoTheFinalScreenIsTheSame) {
  const std::string diskPrompt = "Insert disk and press any key.";
  // The screen shows no blank at the end of a row.
  const std::string yesNo = "(Y/N)";
  const SameScreenCase cases[] = {
      {"an error message on standard error after the line",
       {"--fail-at=3000000"},
       {"IN", "A:PART", "/S5000/X"},
       {},
       {}},
      {"the disk prompt before the next piece",
       {},
       {"IN", "A:PART", "/F/S3000"},
       {{diskPrompt, "x"}},
       {}},
      {"the question whether to write over the next piece",
       {},
       {"IN", "A:PART", "/S3000"},
       {{yesNo, "y"}},
       {"PART.002"}},
  };
  for (const SameScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      FaultMount probe({});
      SKIP_UNLESS_MOUNTED(probe);
      TempDir cwd;
      TmuxScreen screen("true", cwd.path(), 80);
      SKIP_UNLESS_SHOWN(screen);
    }
    const Rows slow = screenOfRun(c, "slow", true);
    const Rows fast = screenOfRun(c, "input", false);
    ASSERT_FALSE(fast.empty());
    EXPECT_EQ(slow, fast);
  }
}

TEST(ProgressLine, CtrlCEndsTheRunWithTheLineErased) {
  FaultMount fs(slowInput);
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  linkDrive(fs, local);
  TmuxScreen screen(fenwixLine({"fs/slow", "A:PART", "/S5000/X"}), local.path(),
                    80);
  SKIP_UNLESS_SHOWN(screen);
  ASSERT_FALSE(screen.waitFor(progressUnderFirstPiece).empty());
  screen.sendKeys("C-c");
  EXPECT_EQ(screen.finalScreen(),
            (Rows{programTitle, "Writing A:PART.001", "[exit 130]"}));
}

TEST(ProgressLine, NoTraceOnAPipeOrInAFile) {
  FaultMount fs(slowInput);
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  const std::string lines = title + "Writing PART.001\nWriting PART.002\n";

  const PipedRun piped =
      runPiped({"fs/slow", "PART", "/S5000/X"}, local.path());
  EXPECT_EQ(piped.ended.exitCode, 0);
  EXPECT_EQ(piped.out, lines);
  EXPECT_EQ(piped.err, "");

  // Standard output to a file while the keyboard and standard error are
  // the terminal.
  TmuxScreen screen(fenwixLine({"fs/slow", "LOG", "/S5000/X"}) + " >out.log",
                    local.path(), 80);
  SKIP_UNLESS_SHOWN(screen);
  EXPECT_EQ(screen.finalScreen(), (Rows{"[exit 0]"}));
  EXPECT_EQ(local.read("out.log"),
            title + "Writing LOG.001\nWriting LOG.002\n");
}

// With the transcript going to a file, the line is drawn on standard
// error's terminal, and leaves it as clean.
TEST(ProgressLine, OnStandardErrorWhenStandardOutputIsAFile) {
  FaultMount fs(slowInput);
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  TmuxScreen screen(fenwixLine({"fs/slow", "LOG", "/S5000/X"}) + " >out.log",
                    local.path(), 80);
  SKIP_UNLESS_SHOWN(screen);
  const Rows shown = screen.waitFor(
      [](const Rows& r) { return r.size() == 1 && isProgressRow(r[0]); });
  ASSERT_FALSE(shown.empty()) << "no progress line on standard error";
  EXPECT_TRUE(contains(shown[0], " into this piece, ")) << shown[0];
  EXPECT_EQ(screen.finalScreen(), (Rows{"[exit 0]"}));
  EXPECT_EQ(local.read("out.log"),
            title + "Writing LOG.001\nWriting LOG.002\n");
}

// A terminal made narrower while the line shows wraps it onto several
// rows (tmux, like VTE and kitty, wraps a line again on a resize): it is
// drawn again cut to the new width, and nothing of the old one is left,
// nor is a row above it touched. Made wider again, it grows back. The run
// starts at the bottom of a full screen, as a shell's usually does.
TEST(ProgressLine, IsDrawnAgainCutToTheNewWidthAfterAResize) {
  FaultMount fs({"--size=10000000", "--slow-rate=2000000"});
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  linkDrive(fs, local);
  TmuxScreen screen("seq 40; " + fenwixLine({"fs/slow", "A:PART", "/S9000/X"}),
                    local.path(), 80);
  SKIP_UNLESS_SHOWN(screen);
  // The rows from the program's title on, those scrolled off the top too.
  const auto programRows = [&] {
    const Rows all = screen.rows(true);
    for (std::size_t at = 0; at < all.size(); ++at) {
      if (all[at] == programTitle) {
        return Rows(all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
      }
    }
    return Rows{};
  };
  const auto showsLine = [&](std::size_t least, std::size_t most) {
    return waitUntil([&] {
      const Rows r = programRows();
      return r.size() == 3 && r[1] == "Writing A:PART.001" &&
             isProgressRow(r[2]) && r[2].size() >= least && r[2].size() <= most;
    });
  };
  ASSERT_TRUE(showsLine(61, 79)) << "no progress line during the first piece";

  for (const std::size_t columns : {30u, 80u, 25u}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    screen.resize(static_cast<int>(columns));
    const std::size_t least = columns == 80 ? 61 : columns - 1;
    EXPECT_TRUE(showsLine(least, columns - 1))
        << ::testing::PrintToString(programRows());
  }
  // Left narrow until the piece ends.
  EXPECT_FALSE(screen.finalScreen().empty());
  EXPECT_EQ(programRows(), (Rows{programTitle, "Writing A:PART.001",
                                 "Writing A:PART.002", "[exit 0]"}));
}

// Drawn a few times a second at most, however often the copy reports: a
// line of the end-of-file cut is reported every four blocks, more than
// ten times a second here.
TEST(ProgressLine, RedrawnAtMostAFewTimesASecond) {
  FaultMount fs(slowInput);
  SKIP_UNLESS_MOUNTED(fs);
  TempDir local;
  linkInto(fs, local);
  const auto start = std::chrono::steady_clock::now();
  PtySession s({"fs/slow", "PART", "/S6000/E/X"}, local.path());
  const Ended e = s.wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(e.exitCode, 0);
  std::size_t draws = 0;
  for (std::size_t at = s.screen().find(" into this piece");
       at != std::string::npos;
       at = s.screen().find(" into this piece", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 2u) << s.screen();
  EXPECT_LE(static_cast<double>(draws), 4.0 * (seconds - 1.0) + 2.0)
      << "in " << seconds << " s";
}

}  // namespace
}  // namespace fenwix::testing
