#include "platform/piece_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/drive_path.h"

namespace fenwix {

namespace {

// Signals sent from outside whose default action ends the program. Faults
// (SEGV, BUS, FPE, ILL) are left out: they come from the thread that
// faulted, which may be a writer, and the handler would wait for itself.
constexpr int sentSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM,
                               SIGPROF, SIGIO,   SIGPWR};
constexpr int signalSlots = NSIG;

// The table the handler reads: set up before it is installed, taken down
// after it is gone. One block holds the paths, the files and the starts.
struct Table {
  void* block = nullptr;
  const char** paths = nullptr;
  std::int64_t* starts = nullptr;
  const int* files = nullptr;
  const std::atomic<int>* created = nullptr;
  const std::atomic<std::int64_t>* kept = nullptr;
};
Table table;
volatile sig_atomic_t guardedCount = 0;
// Writes into the pieces under way, and whether the handler has stopped
// them: each side sets its own before it looks at the other's, so either
// the writer sees the stop or the handler sees the write and waits for it.
std::atomic<int> writesUnderWay{0};
std::atomic<int> writesStopped{0};
// By signal number.
struct sigaction before[signalSlots];
bool installed[signalSlots] = {};

bool isGuarded(int signal) {
  for (const int sent : sentSignals) {
    if (sent == signal) {
      return true;
    }
  }
  return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

// Only lock-free atomics, ftruncate, unlink and the signal calls here: all
// are safe in a handler. Workers never take these signals, so the thread
// that waits here is never one of the writers.
void cutUnfinished(int signal) {
  const int guarded = guardedCount;
  guardedCount = 0;
  writesStopped.store(1);
  while (writesUnderWay.load() != 0) {
  }
  const int count = guarded > 0 ? table.created->load() : 0;
  if (count > 0) {
    const std::int64_t kept = table.kept->load();
    int holding = 0;
    while (holding + 1 < count && table.starts[holding + 1] <= kept) {
      ++holding;
    }
    ftruncate(table.files[holding],
              static_cast<off_t>(kept - table.starts[holding]));
    for (int i = holding + 1; i < count; ++i) {
      unlink(table.paths[i]);
    }
  }
  // What was there before (the terminal's handler, or the default end)
  // takes the signal once this handler returns.
  sigaction(signal, &before[signal], nullptr);
  raise(signal);
}

bool makeTable(const char* const* names, const std::int64_t* starts,
               int count) {
  char path[systemPathSize];
  const auto pieces = static_cast<std::size_t>(count);
  std::size_t bytes =
      pieces * (sizeof(char*) + sizeof(std::int64_t) + sizeof(int));
  for (int i = 0; i < count; ++i) {
    systemPath(names[i], path);
    bytes += std::strlen(path) + 1;
  }
  table.block = std::malloc(bytes);
  if (table.block == nullptr) {
    return false;
  }
  auto* at = static_cast<char*>(table.block);
  table.paths = reinterpret_cast<const char**>(at);
  at += pieces * sizeof(char*);
  table.starts = reinterpret_cast<std::int64_t*>(at);
  at += pieces * sizeof(std::int64_t);
  for (int i = 0; i < count; ++i) {
    systemPath(names[i], path);
    const std::size_t length = std::strlen(path) + 1;
    std::memcpy(at, path, length);
    table.paths[i] = at;
    table.starts[i] = starts[i];
    at += length;
  }
  return true;
}

}  // namespace

bool guardPieces(const char* const* names, const std::int64_t* starts,
                 int count, const int* files, const std::atomic<int>* created,
                 const std::atomic<std::int64_t>* kept) {
  if (!makeTable(names, starts, count)) {
    return false;
  }
  table.files = files;
  table.created = created;
  table.kept = kept;
  writesStopped.store(0);
  guardedCount = count;
  for (int signal = 1; signal < signalSlots; ++signal) {
    installed[signal] = false;
    if (!isGuarded(signal) ||
        sigaction(signal, nullptr, &before[signal]) != 0 ||
        ((before[signal].sa_flags & SA_SIGINFO) == 0 &&
         before[signal].sa_handler == SIG_IGN)) {
      continue;  // ignored when the program started: stays ignored
    }
    struct sigaction guard = {};
    guard.sa_handler = cutUnfinished;
    sigemptyset(&guard.sa_mask);
    installed[signal] = sigaction(signal, &guard, nullptr) == 0;
  }
  return true;
}

void addGuardedSignals(sigset_t& set) {
  for (int signal = 1; signal < signalSlots; ++signal) {
    if (isGuarded(signal)) {
      sigaddset(&set, signal);
    }
  }
}

bool beginPieceWrite() {
  writesUnderWay.fetch_add(1);
  if (writesStopped.load() != 0) {
    writesUnderWay.fetch_sub(1);
    return false;
  }
  return true;
}

void endPieceWrite() { writesUnderWay.fetch_sub(1); }

void unguardPieces() {
  for (int signal = 1; signal < signalSlots; ++signal) {
    if (installed[signal]) {
      sigaction(signal, &before[signal], nullptr);
      installed[signal] = false;
    }
  }
  guardedCount = 0;
  std::free(table.block);
  table = Table{};
}

}  // namespace fenwix
