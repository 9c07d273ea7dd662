#include "platform/worker_threads.h"

#include <pthread.h>
#include <signal.h>

#include <cstddef>

#include "platform/run_ending.h"

namespace fenwix {

namespace {

pthread_t started[maxWorkerThreads];
int startedCount = 0;

struct Start {
  void (*work)(void*);
  void* context;
};
Start start;

void* runWork(void*) {
  start.work(start.context);
  return nullptr;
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
  for (int i = 0; i < startedCount; ++i) {
    pthread_join(started[i], nullptr);
  }
  startedCount = 0;
}

}  // namespace fenwix
