// Threads that copy side by side, started and joined by the platform so
// that the floors above it need nothing but the standard library.
#ifndef FENWIX_PLATFORM_WORKER_THREADS_H_
#define FENWIX_PLATFORM_WORKER_THREADS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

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

// Waits until every thread started above has done its work. The threads
// are then parked for the rest of the run, never ended: a thread's end
// runs the C library's cleanup of each thread, whose code alone (three
// parts of the library a run touches nowhere else) made up about a tenth
// of the memory of a side-by-side run. The end of the program takes them.
void joinWorkerThreads();

// A second group, for the threads that hash pieces beside the copy: up to
// count threads (at most maxWorkerThreads) with the same signals blocked;
// gives how many started, and runs nothing here when none could be.
int startHashThreads(int count, void (*work)(void*), void* context);

// Waits until every thread of that group has ended.
void joinHashThreads();

// A third group, for the threads that fold the recovery set from the input
// while the workers copy it: the same rules again.
int startFoldThreads(int count, void (*work)(void*), void* context);
void joinFoldThreads();

// The futex straight, not std::atomic's wait: the C++ runtime's wait
// reports an unexpected futex error by throwing, which would link the
// runtime's unwinder and demangler into the program for a case that
// cannot happen here. waitWhileUnchanged returns once counter may hold
// something else than seen, or at any wake or error (the caller looks
// again); wakeAllWaiting wakes every thread waiting on counter.
void waitWhileUnchanged(const std::atomic<std::uint32_t>& counter,
                        std::uint32_t seen);
void wakeAllWaiting(std::atomic<std::uint32_t>& counter);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_WORKER_THREADS_H_
