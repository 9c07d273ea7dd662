/*
 * Each TmuxScreen call forks a short-lived tmux client that reaches the test's own server through
 * the socket path. The constructor starts the session, and a failure there fills the skip reason
 * instead of failing the test. Waiting is polling: waitFor captures the pane again and again
 * through rows until the condition holds, and finalScreen waits for the exit line.
 */
#include "support/tmux_screen.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace fenwix::testing {

bool runTool(const std::vector<std::string>& argv, std::string* out) {
  int ends[2] = {-1, -1};
  if (out != nullptr && pipe(ends) != 0) {
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, STDIN_FILENO);
    dup2(out != nullptr ? ends[1] : none, STDOUT_FILENO);
    dup2(none, STDERR_FILENO);
    if (out != nullptr) {
      close(ends[0]);
    }
    // A test run from inside tmux must not reach the user's server.
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // A failed exec ends here with 127, so runTool gives false; the constructor's version probe
    // detects a missing tmux this way.
    _exit(127);
  }
  if (out != nullptr) {
    // While the parent held this write end open, the read loop below would never see the end of
    // the output.
    close(ends[1]);
    out->clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) {
      out->append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TmuxScreen::TmuxScreen(const std::string& shellLine, const std::string& cwd,
                       int columns)
    : socket_(dir_.file("tmux.socket")) {
  if (!runTool({"tmux", "-V"})) {
    skip_ = "no tmux (scripts/install-test-deps.sh installs it as root)";
    return;
  }
  // A trapped signal goes back to its default in the programs the shell starts, whereas an ignored
  // one would stay ignored in them.
  const std::string script =
      "trap : INT; " + shellLine + "; echo \"[exit $?]\"; exec sleep 600";
  started_ = runTool({"tmux", "-S", socket_, "-f", "/dev/null", "new-session",
                      "-d", "-x", std::to_string(columns), "-y", "24", "-c",
                      cwd, "sh", "-c", script});
  if (!started_) {
    skip_ = "tmux could not start a session here";
  }
}

TmuxScreen::~TmuxScreen() {
  if (started_) {
    runTool({"tmux", "-S", socket_, "kill-server"});
  }
}

Rows TmuxScreen::rows(bool withHistory) const {
  std::string text;
  std::vector<std::string> capture = {"tmux", "-S", socket_, "capture-pane",
                                      "-p"};
  // After the subcommand, -S means the first line to capture, not the socket; "-" is the start of
  // the history.
  if (withHistory) {
    capture.insert(capture.end(), {"-S", "-"});
  }
  runTool(capture, &text);
  Rows shown;
  // "a\n\nb\n" gives "a", "" and "b": blank rows between others stay.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    shown.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  while (!shown.empty() && shown.back().empty()) {
    shown.pop_back();
  }
  return shown;
}

void TmuxScreen::sendKeys(const std::string& keys) const {
  runTool({"tmux", "-S", socket_, "send-keys", keys});
}

void TmuxScreen::resize(int columns) const {
  runTool({"tmux", "-S", socket_, "resize-window", "-x",
           std::to_string(columns), "-y", "24"});
}

std::string TmuxScreen::title() const {
  std::string text;
  runTool({"tmux", "-S", socket_, "display-message", "-p", "#{pane_title}"},
          &text);
  return text;
}

Rows TmuxScreen::waitFor(const std::function<bool(const Rows&)>& done,
                         bool withHistory) const {
  Rows seen;
  const bool met = waitUntil([&] {
    seen = rows(withHistory);
    return done(seen);
  });
  // These are the very rows done accepted, not a later capture.
  return met ? seen : Rows{};
}

Rows TmuxScreen::finalScreen(bool withHistory) const {
  const Rows end = waitFor([](const Rows& r) {
    return !r.empty() && r.back().rfind("[exit ", 0) == 0;
  });
  // A timeout stays empty even when history was asked for.
  return end.empty() || !withHistory ? end : rows(true);
}

std::string fenwixLine(const std::vector<std::string>& args) {
  std::string line = "'" + fenwixBinary() + "'";
  for (const std::string& a : args) {
    line += " '" + a + "'";
  }
  return line;
}

}  // namespace fenwix::testing
