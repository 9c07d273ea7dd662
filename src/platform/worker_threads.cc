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
  if (startedCount == 0) {
    // No thread to be had: the work runs here, with the signals still
    // blocked, since their handler waits for the writes under way.
    work(context);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return 1;
  }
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
