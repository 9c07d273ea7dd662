// Helpers for driving the dialogue of the real binary in a pseudo terminal,
// one answer at a time, and for reading its screen.
#ifndef FENWIX_TESTS_E2E_DIALOGUE_H_
#define FENWIX_TESTS_E2E_DIALOGUE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/process_driver.h"
#include "support/program_texts.h"

namespace fenwix::testing {

// What the terminal shows for text the program writes: each "\n" arrives as
// "\r\n".
inline std::string onScreen(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += '\r';
    }
    shown += c;
  }
  return shown;
}

// A drive for the program is an entry "X:" in its working directory.
inline void makeDrive(const TempDir& dir, char letter) {
  const std::string entry = dir.file(std::string(1, letter) + ":");
  ASSERT_EQ(mkdir(entry.c_str(), 0700), 0) << entry;
}

// Waits until text appears on the screen after position from, and moves
// from past it, so that a prompt shown twice can be waited for twice.
inline ::testing::AssertionResult waitPast(PtySession& s,
                                           const std::string& text,
                                           std::size_t& from) {
  std::size_t at = std::string::npos;
  if (!s.waitUntil([&] {
        at = s.screen().find(text, from);
        return at != std::string::npos;
      })) {
    return ::testing::AssertionFailure()
           << "never saw \"" << text << "\" after position " << from
           << "; screen:\n"
           << s.screen() << "\nstderr:\n"
           << s.stderrText();
  }
  from = at + text.size();
  return ::testing::AssertionSuccess();
}

// One exchange of a dialogue: wait for this text (as the program writes
// it) to appear after the text of the exchange before, then type these
// keys.
struct Answer {
  std::string after;
  std::string keys;
};

inline ::testing::AssertionResult answerAll(
    PtySession& s, const std::vector<Answer>& answers) {
  std::size_t seen = 0;
  for (const Answer& a : answers) {
    if (auto shown = waitPast(s, onScreen(a.after), seen); !shown) {
      return shown;
    }
    if (!s.waitUntilReadingKey()) {
      return ::testing::AssertionFailure()
             << "the program never read a key after \"" << a.after << "\"";
    }
    s.send(a.keys);
  }
  return ::testing::AssertionSuccess();
}

// Names in a directory below the temporary one, sorted.
inline std::vector<std::string> listOf(const TempDir& dir,
                                       const std::string& sub) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.file(sub).c_str())) {
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Joins the named files in order.
inline std::string joined(const TempDir& dir,
                          const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) {
    all += dir.read(name);
  }
  return all;
}

// Input of whole lines of the same length, each line numbered so that
// pieces joined in the wrong order cannot match.
inline std::string numberedLines(std::size_t length, std::size_t lineLength) {
  std::string text;
  text.reserve(length + lineLength);
  for (std::size_t n = 0; text.size() < length; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(lineLength - 1, '.');
    text += line + '\n';
  }
  text.resize(length);
  return text;
}

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_E2E_DIALOGUE_H_
