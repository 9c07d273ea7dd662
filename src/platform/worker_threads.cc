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
// so each group keeps its own threads, its own work and its own count of
// threads done. A thread that has done its work is parked, never ended
// (see joinWorkerThreads), and the group's next start wakes it for the
// new work before it makes any thread anew: a run that starts threads
// again and again (window after window of a recovery set) keeps as many
// as it used at once, not one more for every start.
struct Group;
struct Slot {
  Group* group = nullptr;
  int index = 0;
};
struct Group {
  pthread_t threads[maxWorkerThreads];
  Slot slots[maxWorkerThreads];
  int made = 0;  // threads made so far, parked or working
  // The start under way: its work, how many of the threads take part
  // (those numbered below it), and how many of them are done. A start
  // writes them, then moves generation on; a thread reads them between
  // two readings of generation that agree.
  std::atomic<void (*)(void*)> work{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<int> taking{0};
  std::atomic<std::uint32_t> generation{0};
  std::atomic<std::uint32_t> finished{0};
};
Group copiers;
Group hashers;
Group folders;

void* runWork(void* argument) {
  const Slot& slot = *static_cast<const Slot*>(argument);
  Group& group = *slot.group;
  for (;;) {
    std::uint32_t seen = 0;
    Start start{nullptr, nullptr};
    int taking = 0;
    for (;;) {
      seen = group.generation.load(std::memory_order_acquire);
      start.work = group.work.load(std::memory_order_relaxed);
      start.context = group.context.load(std::memory_order_relaxed);
      taking = group.taking.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (group.generation.load(std::memory_order_relaxed) == seen) {
        break;
      }
    }
    if (slot.index < taking) {
      start.work(start.context);
      group.finished.fetch_add(1);
      wakeAllWaiting(group.finished);
    }
    while (group.generation.load(std::memory_order_acquire) == seen) {
      waitWhileUnchanged(group.generation, seen);
    }
  }
}

// Starts up to count threads of the group: the parked ones first.
int startGroup(Group& group, int count, void (*work)(void*), void* context) {
  if (count > maxWorkerThreads) {
    count = maxWorkerThreads;
  }
  group.work.store(work, std::memory_order_relaxed);
  group.context.store(context, std::memory_order_relaxed);
  group.finished.store(0, std::memory_order_relaxed);
  const int parked = group.made < count ? group.made : count;
  group.taking.store(parked, std::memory_order_relaxed);
  group.generation.fetch_add(1, std::memory_order_release);
  if (parked > 0) {
    wakeAllWaiting(group.generation);
  }
  if (group.made >= count) {
    return count;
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
  while (group.made < count) {
    Slot& slot = group.slots[group.made];
    slot.group = &group;
    slot.index = group.made;
    // Counted before it runs: a new thread reads the start as it is now.
    group.taking.store(group.made + 1, std::memory_order_release);
    if (pthread_create(&group.threads[group.made],
                       sized ? &attributes : nullptr, runWork, &slot) != 0) {
      group.taking.store(group.made, std::memory_order_release);
      break;
    }
    ++group.made;
  }
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return group.taking.load(std::memory_order_relaxed);
}

void joinGroup(Group& group) {
  const auto all =
      static_cast<std::uint32_t>(group.taking.load(std::memory_order_relaxed));
  for (std::uint32_t seen = group.finished.load(); seen < all;
       seen = group.finished.load()) {
    waitWhileUnchanged(group.finished, seen);
  }
  group.taking.store(0, std::memory_order_relaxed);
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
