#include "platform/worker_threads.h"

#include <pthread.h>
#include <signal.h>

#include <cstddef>

#include "platform/run_ending.h"

namespace fenwix {

namespace {

// A worker calls a few positioned reads and writes from a buffer on the
// heap; a small stack keeps the memory of many of them low (only the
// pages touched count), and leaves room for the sanitizer build.
constexpr std::size_t workerStackBytes = 256 * 1024;

struct Start {
  void (*work)(void*);
  void* context;
};

// The copying workers and the hashers run at the same time, so each group
// keeps its own threads and its own work.
struct Group {
  pthread_t started[maxWorkerThreads];
  int startedCount = 0;
  Start start;
};
Group copiers;
Group hashers;

void* runWork(void* group) {
  const Start& start = static_cast<Group*>(group)->start;
  start.work(start.context);
  return nullptr;
}

// Starts up to count threads of the group; the signal mask they get is
// given back in before, still held on this thread.
int startGroup(Group& group, int count, void (*work)(void*), void* context,
               sigset_t& before) {
  group.start = Start{work, context};
  if (count > maxWorkerThreads) {
    count = maxWorkerThreads;
  }
  // The workers hold every ending signal (and Ctrl-Z) for good: their
  // handler runs on the run's own thread, never on a writer's.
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
  while (group.startedCount < count &&
         pthread_create(&group.started[group.startedCount],
                        sized ? &attributes : nullptr, runWork, &group) == 0) {
    ++group.startedCount;
  }
  pthread_attr_destroy(&attributes);
  return group.startedCount;
}

void joinGroup(Group& group) {
  for (int i = 0; i < group.startedCount; ++i) {
    pthread_join(group.started[i], nullptr);
  }
  group.startedCount = 0;
}

}  // namespace

int startWorkerThreads(int count, void (*work)(void*), void* context) {
  sigset_t before;
  if (startGroup(copiers, count, work, context, before) == 0) {
    // No thread to be had: the work runs here, with the signals still
    // blocked, since their handler waits for the writes under way.
    work(context);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return 1;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return copiers.startedCount;
}

void joinWorkerThreads() { joinGroup(copiers); }

int startHashThreads(int count, void (*work)(void*), void* context) {
  sigset_t before;
  const int started = startGroup(hashers, count, work, context, before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

void joinHashThreads() { joinGroup(hashers); }

}  // namespace fenwix
