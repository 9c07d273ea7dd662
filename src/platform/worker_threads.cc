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

struct Start {
  void (*work)(void*);
  void* context;
};

// The copying workers, the hashers and the folders run at the same time,
// so each group
// keeps its own threads, its own work and its own count of threads done.
struct Group {
  pthread_t started[maxWorkerThreads];
  int startedCount = 0;
  // Threads of the last start that have done their work.
  std::atomic<std::uint32_t> finished{0};
  Start start;
};
Group copiers;
Group hashers;
Group folders;
// What the parked threads wait on: it never changes.
std::atomic<std::uint32_t> parked{0};

void* runWork(void* started) {
  Group& group = *static_cast<Group*>(started);
  group.start.work(group.start.context);
  group.finished.fetch_add(1);
  wakeAllWaiting(group.finished);
  for (;;) {
    waitWhileUnchanged(parked, 0);
  }
}

// Starts up to count threads of the group.
int startGroup(Group& group, int count, void (*work)(void*), void* context) {
  group.start = Start{work, context};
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
  group.startedCount = 0;
  group.finished.store(0);
  while (group.startedCount < count &&
         pthread_create(&group.started[group.startedCount],
                        sized ? &attributes : nullptr, runWork, &group) == 0) {
    ++group.startedCount;
  }
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return group.startedCount;
}

void joinGroup(Group& group) {
  const auto all = static_cast<std::uint32_t>(group.startedCount);
  for (std::uint32_t seen = group.finished.load(); seen < all;
       seen = group.finished.load()) {
    waitWhileUnchanged(group.finished, seen);
  }
  group.startedCount = 0;
}

}  // namespace

int startWorkerThreads(int count, void (*work)(void*), void* context) {
  return startGroup(copiers, count, work, context);
}

void joinWorkerThreads() { joinGroup(copiers); }

int startHashThreads(int count, void (*work)(void*), void* context) {
  return startGroup(hashers, count, work, context);
}

void joinHashThreads() { joinGroup(hashers); }

int startFoldThreads(int count, void (*work)(void*), void* context) {
  return startGroup(folders, count, work, context);
}

void joinFoldThreads() { joinGroup(folders); }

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
