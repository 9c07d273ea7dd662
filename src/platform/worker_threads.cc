#include "platform/worker_threads.h"

#include <pthread.h>
#include <signal.h>

#include "platform/run_ending.h"

namespace fenwix {

namespace {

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
  for (int i = 0; i < group.startedCount; ++i) {
    pthread_join(group.started[i], nullptr);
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

}  // namespace fenwix
