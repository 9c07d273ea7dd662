#include "platform/piece_guard.h"

#include <signal.h>
#include <unistd.h>

#include "platform/piece_files.h"

namespace fenwix {

namespace {

struct Guarded {
  const std::int64_t* starts = nullptr;
  const int* files = nullptr;
  const std::atomic<int>* created = nullptr;
  const std::atomic<std::int64_t>* kept = nullptr;
};
Guarded guarded;
volatile sig_atomic_t guardedCount = 0;
// Writes into the pieces under way, and whether an ending has stopped
// them: each side sets its own before it looks at the other's, so either
// the writer sees the stop or the handler sees the write and waits for it.
std::atomic<int> writesUnderWay{0};
std::atomic<int> writesStopped{0};
// The write this thread has under way, should a signal come to it: a
// handler never waits for itself.
thread_local volatile sig_atomic_t writingHere = 0;

}  // namespace

int pieceHoldingOffset(const std::int64_t* starts, int count,
                       std::int64_t offset) {
  int holding = 0;
  while (holding + 1 < count && starts[holding + 1] <= offset) {
    ++holding;
  }
  return holding;
}

void guardPieces(const std::int64_t* starts, int count, const int* files,
                 const std::atomic<int>* created,
                 const std::atomic<std::int64_t>* kept) {
  guarded = Guarded{starts, files, created, kept};
  writesStopped.store(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guardedCount = count;
}

void unguardPieces() {
  guardedCount = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guarded = Guarded{};
}

// Only lock-free atomics, ftruncate and unlink: all are safe in a handler.
void cutGuardedPieces() {
  const int count = guardedCount;
  guardedCount = 0;
  if (count == 0) {
    return;
  }
  writesStopped.store(1);
  const int own = writingHere != 0 ? 1 : 0;
  while (writesUnderWay.load() > own) {
  }
  const int created = guarded.created->load();
  const std::int64_t kept = guarded.kept->load();
  const int holding = pieceHoldingOffset(guarded.starts, created, kept);
  ftruncate(guarded.files[holding],
            static_cast<off_t>(kept - guarded.starts[holding]));
  for (int i = holding + 1; i < created; ++i) {
    removePieceFromHandler(guarded.files[i]);
  }
}

bool beginPieceWrite() {
  writesUnderWay.fetch_add(1);
  writingHere = 1;
  if (writesStopped.load() != 0) {
    writingHere = 0;
    writesUnderWay.fetch_sub(1);
    return false;
  }
  return true;
}

void endPieceWrite() {
  writingHere = 0;
  writesUnderWay.fetch_sub(1);
}

}  // namespace fenwix
