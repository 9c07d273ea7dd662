// Threads that copy side by side, started and joined by the platform so
// that the floors above it need nothing but the standard library.
#ifndef FENWIX_PLATFORM_WORKER_THREADS_H_
#define FENWIX_PLATFORM_WORKER_THREADS_H_

#include <cstddef>

namespace fenwix {

inline constexpr int maxWorkerThreads = 64;

// The stack each thread is given. A worker calls a few positioned reads and
// writes from a buffer on the heap; a small stack keeps the memory of many
// of them low (only the pages touched count), and leaves room for the
// sanitizer build.
inline constexpr std::size_t workerStackBytes = 256 * 1024;

// Starts up to count threads (at most maxWorkerThreads), each running
// work(context), and gives how many started. Signals that end or stop the
// program are blocked in them, so that their handlers run on the calling
// thread. 0 when none can be started, and then work does not run at all.
int startWorkerThreads(int count, void (*work)(void*), void* context);

// Waits until every thread started above has ended.
void joinWorkerThreads();

// A second group, for the threads that hash pieces beside the copy: up to
// count threads (at most maxWorkerThreads) with the same signals blocked;
// gives how many started, and runs nothing here when none could be.
int startHashThreads(int count, void (*work)(void*), void* context);

// Waits until every thread of that group has ended.
void joinHashThreads();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_WORKER_THREADS_H_
