// Interrupting the real binary: Ctrl-C, SIGTERM and SIGHUP at a question,
// at the disk pause and in the middle of a long copy. The program ends by
// the signal, the terminal is as it was, and every piece finished before
// the signal is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {
namespace {

enum class Place { Question, DiskPause, LongCopy };

const char* placeName(Place p) {
  switch (p) {
    case Place::Question:
      return "at a question";
    case Place::DiskPause:
      return "at the disk pause";
    case Place::LongCopy:
      return "during a long copy";
  }
  return "";
}

constexpr std::int64_t pieceSize = 1000000;

// Sets the place up in dir and gives the command line that reaches it.
std::vector<std::string> prepare(Place place, const TempDir& dir) {
  switch (place) {
    case Place::Question:
      dir.write("IN", "hello\n");
      return {"IN", "OUT"};
    case Place::DiskPause:
      dir.write("IN", "hello\n");
      mkdir(dir.file("drive").c_str(), 0755);
      symlink("drive", dir.file("A:").c_str());
      return {"IN", "A:PART", "/F", "/X"};
    case Place::LongCopy: {
      // 2 GB that take no room: the copy runs long enough to be caught.
      dir.write("BIG", "");
      truncate(dir.file("BIG").c_str(), 2000000000);
      return {"BIG", "PART", "/S1000", "/X"};
    }
  }
  return {};
}

const char* reached(Place place) {
  switch (place) {
    case Place::Question:
      return "(S/N) ";
    case Place::DiskPause:
      return diskPause.c_str();
    case Place::LongCopy:
      return "Writing PART.003";
  }
  return "";
}

TEST(Signals, EndTheRunWithTheTerminalAsItWasAndFinishedPiecesWhole) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Place place :
         {Place::Question, Place::DiskPause, Place::LongCopy}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " " + placeName(place));
      TempDir dir;
      const std::vector<std::string> args = prepare(place, dir);
      PtySession s(args, dir.path());
      ASSERT_TRUE(s.waitFor(reached(place))) << s.screen();
      // At a key, the signal comes while the key read has the terminal
      // changed, or the test would show nothing.
      if (place != Place::LongCopy) {
        ASSERT_TRUE(s.waitUntilReadingKey());
      }
      s.signal(sig);
      const Ended e = s.wait();
      EXPECT_FALSE(e.timedOut);
      EXPECT_EQ(e.signal, sig) << "exit code " << e.exitCode;
      const struct termios after = s.settings();
      EXPECT_TRUE(sameSettings(s.startSettings(), after));
      EXPECT_NE(after.c_lflag & ICANON, 0u);
      EXPECT_NE(after.c_lflag & ECHO, 0u);
      EXPECT_EQ(s.stderrText(), "");

      if (place != Place::LongCopy)
        continue;
      std::vector<std::string> made;
      for (const std::string& name : dir.list()) {
        if (name.rfind("PART.", 0) == 0)
          made.push_back(name);
      }
      ASSERT_GE(made.size(), 3u);
      EXPECT_LT(made.size(), 2000u) << "the copy ended before the signal";
      for (std::size_t i = 0; i + 1 < made.size(); ++i) {
        struct stat info;
        ASSERT_EQ(stat(dir.file(made[i]).c_str(), &info), 0);
        EXPECT_EQ(info.st_size, pieceSize) << made[i] << " is not whole";
      }
      const std::string second = dir.read(made[1]);
      EXPECT_EQ(second.find_first_not_of('\0'), std::string::npos);
    }
  }
}

TEST(Signals, CtrlCTypedWhileAKeyIsAwaitedStillInterrupts) {
  // Keys are read in raw mode, which must leave the terminal's own
  // interrupt key working.
  for (const Place place : {Place::Question, Place::DiskPause}) {
    SCOPED_TRACE(placeName(place));
    TempDir dir;
    PtySession s(prepare(place, dir), dir.path());
    ASSERT_TRUE(s.waitFor(reached(place))) << s.screen();
    // In line mode the terminal would make the interrupt of Ctrl-C itself.
    ASSERT_TRUE(s.waitUntilReadingKey());
    s.send("\x03");
    const Ended e = s.wait();
    EXPECT_EQ(e.signal, SIGINT) << "exit code " << e.exitCode;
    EXPECT_TRUE(sameSettings(s.startSettings(), s.settings()));
  }
}

}  // namespace
}  // namespace fenwix::testing
