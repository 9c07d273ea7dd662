#include "platform/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "text/progress_text.h"

namespace fenwix {

namespace {

// How long a piece is written in silence before the line appears, and the
// least time between two drawings of it.
constexpr std::int64_t quietMs = 1000;
constexpr std::int64_t redrawMs = 250;
// The rate is taken over about this long, so it follows a disk that slows
// down once its cache is full, without jumping at every block.
constexpr std::int64_t rateWindowMs = 1000;
constexpr unsigned short unknownColumns = 80;

constexpr char eraseRow[] = "\r\x1b[K";

bool onTerminal = false;
// Read by the signal handlers.
volatile sig_atomic_t shown = 0;
std::int64_t quietSince = 0;
std::int64_t lastDrawn = 0;
// Where the rate window began, and the rate of the last full window.
std::int64_t windowStart = 0;
std::int64_t windowStartDone = -1;
std::int64_t rate = -1;

// Milliseconds of a clock that costs next to nothing to read (a few
// milliseconds coarse, which is plenty here).
std::int64_t nowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void writeOut(const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(STDOUT_FILENO, text, count);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;
    }
    text += done;
    count -= static_cast<std::size_t>(done);
  }
}

std::size_t terminalColumns() {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return unknownColumns;
  }
  return size.ws_col;
}

// A job in the background shares the row with whatever the user types at
// the shell: it must not draw over it.
bool inForeground() { return tcgetpgrp(STDOUT_FILENO) == getpgrp(); }

void measureRate(std::int64_t now, std::int64_t inputDone) {
  if (windowStartDone < 0) {
    windowStart = now;
    windowStartDone = inputDone;
    return;
  }
  const std::int64_t span = now - windowStart;
  if (span >= rateWindowMs) {
    rate = (inputDone - windowStartDone) * 1000 / span;
    windowStart = now;
    windowStartDone = inputDone;
  }
}

void draw(const ProgressFigures& figures) {
  char line[256];
  line[0] = '\r';
  const std::size_t length =
      formatProgress(figures, terminalColumns(), line + 1, sizeof line - 4);
  // Cleared after the text, so a shorter line leaves nothing of the last.
  line[length + 1] = '\x1b';
  line[length + 2] = '[';
  line[length + 3] = 'K';
  shown = 1;
  writeOut(line, length + 4);
}

}  // namespace

void startProgressLine(bool outputIsTerminal) {
  onTerminal = outputIsTerminal;
  quietSince = nowMs();
}

void updateProgressLine(std::int64_t pieceBytes, std::int64_t inputDone,
                        std::int64_t inputLength) {
  if (!onTerminal) {
    return;
  }
  const std::int64_t now = nowMs();
  measureRate(now, inputDone);
  if (now - quietSince < quietMs ||
      (shown != 0 && now - lastDrawn < redrawMs)) {
    return;
  }
  lastDrawn = now;
  if (!inForeground()) {
    endProgressLine();
    return;
  }
  draw({pieceBytes, inputDone, inputLength, rate});
}

void endProgressLine() {
  if (!onTerminal) {
    return;
  }
  if (shown != 0) {
    shown = 0;
    writeOut(eraseRow, sizeof eraseRow - 1);
  }
  quietSince = nowMs();
  windowStartDone = -1;
  rate = -1;
}

void eraseProgressLineFromHandler() {
  if (shown != 0) {
    shown = 0;
    const int saved = errno;
    // Nothing to do should the write fail: the program is on its way out.
    const ssize_t ignored = write(STDOUT_FILENO, eraseRow, sizeof eraseRow - 1);
    (void)ignored;
    errno = saved;
  }
}

}  // namespace fenwix
