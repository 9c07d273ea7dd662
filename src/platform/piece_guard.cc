#include "platform/piece_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/drive_path.h"

namespace fenwix {

namespace {

constexpr int guardedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int signalCount = sizeof guardedSignals / sizeof guardedSignals[0];

// Read by the handler: set up before it is installed, taken down after it
// is gone.
char* pathBlock = nullptr;
const char** paths = nullptr;
const std::atomic<std::uint8_t>* doneFlags = nullptr;
volatile sig_atomic_t guardedCount = 0;
struct sigaction before[signalCount];
bool installed[signalCount] = {};

int slotOf(int signal) {
  for (int i = 0; i < signalCount; ++i) {
    if (guardedSignals[i] == signal) {
      return i;
    }
  }
  return 0;
}

// Only unlink and the signal calls here: all are safe in a handler.
void removeUnfinished(int signal) {
  const int count = guardedCount;
  int first = 0;
  while (first < count && doneFlags[first].load() != 0) {
    ++first;
  }
  for (int i = first + 1; i < count; ++i) {
    unlink(paths[i]);
  }
  guardedCount = 0;
  // What was there before (the terminal's handler, or the default end)
  // takes the signal once this handler returns.
  sigaction(signal, &before[slotOf(signal)], nullptr);
  raise(signal);
}

}  // namespace

bool guardPieces(const char* const* names, int count,
                 const std::atomic<std::uint8_t>* done) {
  char path[systemPathSize];
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    systemPath(names[i], path);
    bytes += std::strlen(path) + 1;
  }
  pathBlock = static_cast<char*>(std::malloc(bytes));
  paths = static_cast<const char**>(
      std::malloc(sizeof(const char*) * static_cast<std::size_t>(count)));
  if (pathBlock == nullptr || paths == nullptr) {
    std::free(pathBlock);
    std::free(paths);
    pathBlock = nullptr;
    paths = nullptr;
    return false;
  }
  char* at = pathBlock;
  for (int i = 0; i < count; ++i) {
    systemPath(names[i], path);
    const std::size_t length = std::strlen(path) + 1;
    std::memcpy(at, path, length);
    paths[i] = at;
    at += length;
  }
  doneFlags = done;
  guardedCount = count;
  for (int i = 0; i < signalCount; ++i) {
    installed[i] = false;
    if (sigaction(guardedSignals[i], nullptr, &before[i]) != 0 ||
        before[i].sa_handler == SIG_IGN) {
      continue;  // ignored when the program started: stays ignored
    }
    struct sigaction guard = {};
    guard.sa_handler = removeUnfinished;
    sigemptyset(&guard.sa_mask);
    installed[i] = sigaction(guardedSignals[i], &guard, nullptr) == 0;
  }
  return true;
}

void unguardPieces() {
  for (int i = 0; i < signalCount; ++i) {
    if (installed[i]) {
      sigaction(guardedSignals[i], &before[i], nullptr);
      installed[i] = false;
    }
  }
  guardedCount = 0;
  doneFlags = nullptr;
  std::free(paths);
  std::free(pathBlock);
  paths = nullptr;
  pathBlock = nullptr;
}

}  // namespace fenwix
