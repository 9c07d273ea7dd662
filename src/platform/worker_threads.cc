#include "platform/worker_threads.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

#include "platform/run_ending.h"

namespace fenwix {

namespace {

pthread_t started[maxWorkerThreads];
int startedCount = 0;
// Threads of the last start that have done their work.
std::atomic<std::uint32_t> finished{0};
// What the parked threads wait on: it never changes.
std::atomic<std::uint32_t> parked{0};

struct Start {
  void (*work)(void*);
  void* context;
};
Start start;

void* runWork(void*) {
  start.work(start.context);
  finished.fetch_add(1);
  wakeAllWaiting(finished);
  for (;;) {
    waitWhileUnchanged(parked, 0);
  }
}

}  // namespace

int startWorkerThreads(int count, void (*work)(void*), void* context) {
  start = Start{work, context};
  if (count > maxWorkerThreads) {
    count = maxWorkerThreads;
  }
  // The workers hold every ending signal (and Ctrl-Z) for good: their
  // handler runs on the run's own thread, never on a writer's.
  sigset_t before;
  holdEndingSignals(before);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  pthread_attr_t attributes;
  const bool sized =
      pthread_attr_init(&attributes) == 0 &&
      pthread_attr_setstacksize(&attributes, workerStackBytes) == 0;
  startedCount = 0;
  finished.store(0);
  while (startedCount < count &&
         pthread_create(&started[startedCount], sized ? &attributes : nullptr,
                        runWork, nullptr) == 0) {
    ++startedCount;
  }
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return startedCount;
}

void joinWorkerThreads() {
  const auto all = static_cast<std::uint32_t>(startedCount);
  for (std::uint32_t seen = finished.load(); seen < all;
       seen = finished.load()) {
    waitWhileUnchanged(finished, seen);
  }
  startedCount = 0;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void waitWhileUnchanged(const std::atomic<std::uint32_t>& counter,
                        std::uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&counter),
          FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wakeAllWaiting(std::atomic<std::uint32_t>& counter) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&counter),
          FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace fenwix
