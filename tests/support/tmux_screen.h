// The program on a real terminal's screen: tmux runs it in a window of its
// own and shows the screen as a person would see it, so that what is judged
// is what the cursor movements and erasures leave, not which bytes were
// sent.
#ifndef FENWIX_TESTS_SUPPORT_TMUX_SCREEN_H_
#define FENWIX_TESTS_SUPPORT_TMUX_SCREEN_H_

#include <functional>
#include <string>
#include <vector>

#include "support/process_driver.h"

namespace fenwix::testing {

// Runs a tool to its end with standard input from /dev/null; true when it
// exited 0. Its standard output goes to out when given, else nowhere: a
// tmux that starts its server leaves it holding what it was given.
bool runTool(const std::vector<std::string>& argv, std::string* out = nullptr);

using Rows = std::vector<std::string>;

// One tmux server of the test's own (its socket in a temporary folder) with
// one window of columns by 24 rows, running a shell line in cwd. The line
// is followed by "[exit STATUS]" and then waits, so that the final screen
// stays to be read; Ctrl-C ends the program, not the shell around it.
class TmuxScreen {
 public:
  TmuxScreen(const std::string& shellLine, const std::string& cwd, int columns);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  const std::string& skipReason() const { return skip_; }

  // The rows of the screen as shown now, the blank ones at the bottom left
  // out; withHistory puts the rows scrolled off the top first (a narrower
  // window can push rows off).
  Rows rows(bool withHistory = false) const;
  void sendKeys(const std::string& keys) const;
  // Makes the window this many columns wide (the program gets SIGWINCH).
  void resize(int columns) const;
  // The window's title as the programs in it have set it.
  std::string title() const;

  // Until the screen satisfies done; gives the rows it was seen with, or
  // none when the time ran out.
  Rows waitFor(const std::function<bool(const Rows&)>& done,
               bool withHistory = false) const;
  // Until the shell says the program ended.
  Rows finalScreen(bool withHistory = false) const;

 private:
  TempDir dir_;
  std::string socket_;
  std::string skip_;
  bool started_ = false;
};

#define SKIP_UNLESS_SHOWN(screen)          \
  if (!(screen).skipReason().empty()) {    \
    GTEST_SKIP() << (screen).skipReason(); \
  }

// The command line of the program in the shell, its words quoted.
std::string fenwixLine(const std::vector<std::string>& args);

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_TMUX_SCREEN_H_
