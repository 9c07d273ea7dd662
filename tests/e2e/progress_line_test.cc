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
      EXPECT_TRUE(contains(line, " written into this piece, ")) << line;
      EXPECT_TRUE(contains(line, "% of the input, ")) << line;
      EXPECT_TRUE(contains(line, "B/s")) << line;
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
  for (std::size_t at = s.screen().find(" written into this piece");
       at != std::string::npos;
       at = s.screen().find(" written into this piece", at + 1)) {
    ++draws;
  }
  EXPECT_GE(draws, 2u) << s.screen();
  EXPECT_LE(static_cast<double>(draws), 4.0 * (seconds - 1.0) + 2.0)
      << "in " << seconds << " s";
}

}  // namespace
}  // namespace fenwix::testing
