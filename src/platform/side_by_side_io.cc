// The Linux platform's part in writing pieces side by side: whether it may,
// with how many workers, and the positioned reads and writes they use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cpu_budget.h"
#include "platform/file_status.h"
#include "platform/output_filesystem.h"
#include "platform/piece_guard.h"
#include "platform/posix_platform.h"
#include "platform/run_ending.h"
#include "platform/side_by_side_room.h"
#include "platform/worker_threads.h"

namespace fenwix {

namespace {

// More workers than this stop paying for themselves. Measured with
// bench/workers.sh on 15 cores (ext4, 1 GiB, medians of 7 and 11
// interleaved rounds on a machine shared with other work): into 100 MB
// pieces the wall time went 0.50 s (1 worker), 0.21 (4), 0.18 (6), 0.13
// (8), 0.12 (10), 0.11 (12), the CPU time 1.00, 1.09, 1.14, 1.20, 1.25 and
// 1.19 times one worker's; into 10 pieces 0.56, 0.23, 0.18, 0.16, 0.15,
// 0.14 s at 1.00 to 1.11 times. Past 8 another worker takes off less than
// a twentieth of the time, within the spread of the rounds.
constexpr int workersThatPay = 8;

// The pipe of each worker's copies, made at its first one. A megabyte: a
// write into a piece then covers a megabyte, which the page cache takes in
// large pages (on 15 cores, 1 GiB in 100 MB pieces by six workers: 1.29
// times the CPU of one piece after the other, against 1.5 through 64 KiB
// buffers read and written, and nothing of it in the program's memory).
constexpr int workerPipeSize = 1 << 20;

// What one worker holds in memory while it copies, beyond what one piece
// after the other holds: the input's pages in its pipe (they cannot be
// reclaimed while there), the pages of the piece that draining it dirties
// before writeback can begin, its block buffer (under 32 KiB) and its
// stack, all of them at worst touched at once:
//   2 x 1 MiB + 32 KiB + 256 KiB = 2.28 MiB a worker,
// and the workers go only where they take at most half a memory cgroup's
// room (8 workers: 37 MiB). Measured on 15 cores, kernel 7.3, ext4, 64 MiB
// into 10 pieces in a version 1 memory cgroup: the peak resident set was
// 1.7 MB side by side (8 workers) and one by one, the kernel memory peak
// 0.60-0.82 MB against 0.36-0.45 MB; the rest of the difference is the
// pipes' and dirty pages, which the kernel holds against the cgroup
// (there both copies ended whole down to a 2 MiB limit, while under a
// unified-hierarchy limit of 3 to 4 MB the side-by-side copy has been
// killed where one by one completed).
constexpr std::int64_t bytesPerWorker =
    2 * workerPipeSize + (32 << 10) +
    static_cast<std::int64_t>(workerStackBytes);

struct WorkerPipe {
  int read = -1;
  int write = -1;
};
WorkerPipe workerPipes[maxWorkerThreads];

bool openWorkerPipe(WorkerPipe& p) {
  if (p.read >= 0) {
    return true;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  // A smaller pipe (this user's limit reached) still works, in more passes.
  fcntl(ends[1], F_SETPIPE_SZ, workerPipeSize);
  p.read = ends[0];
  p.write = ends[1];
  return true;
}

void closeWorkerPipe(WorkerPipe& p) {
  if (p.read >= 0) {
    close(p.read);
    close(p.write);
  }
  p = WorkerPipe{};
}

// Drains the pipe into the piece; false when the piece took fewer bytes.
bool drainInto(WorkerPipe& p, int to, loff_t& at, std::size_t held) {
  if (!beginPieceWrite()) {
    return false;
  }
  while (held > 0) {
    const ssize_t put = splice(p.read, nullptr, to, &at, held, SPLICE_F_MOVE);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      break;
    }
    held -= static_cast<std::size_t>(put);
  }
  endPieceWrite();
  return held == 0;
}

}  // namespace

std::int64_t PosixPlatform::copyAt(FileHandle from, std::int64_t fromOffset,
                                   FileHandle to, std::int64_t toOffset,
                                   std::size_t count, int worker) {
  if (worker < 0 || worker >= maxWorkerThreads || to == noFile) {
    return -1;
  }
  WorkerPipe& p = workerPipes[worker];
  if (!openWorkerPipe(p)) {
    return -1;
  }
  // Pass by pass: into the pipe as much as it takes, then all of it into
  // the piece, so the pipe is empty whenever the input is read and never
  // waits on this thread.
  loff_t in = fromOffset;
  loff_t out = toOffset;
  std::size_t copied = 0;
  while (copied < count) {
    const ssize_t got = splice(from, &in, p.write, nullptr, count - copied,
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    if (!drainInto(p, to, out, static_cast<std::size_t>(got))) {
      // What stays in the pipe goes with it.
      closeWorkerPipe(p);
      copied = static_cast<std::size_t>(out - toOffset);
      break;
    }
    copied += static_cast<std::size_t>(got);
  }
  return copied > 0 ? static_cast<std::int64_t>(copied) : -1;
}

int PosixPlatform::sideBySideWorkers(FileHandle input, FileHandle output,
                                     std::int64_t bytes, int pieces,
                                     bool cpuBound) {
  // Every piece is written at once, so on a disk that fills each one is
  // left short; the check counts the whole blocks each piece takes.
  struct stat info;
  if (pieces < 2 || openFileStatus(input, &info) != 0 ||
      !S_ISREG(info.st_mode) || !allocatesLazily(output) ||
      freeBytes(output) <
          bytesInWholeBlocks(bytes, pieces, blockBytes(output))) {
    return 1;
  }
  int workers = usableCpus();
  if (!cpuBound && workers > workersThatPay) {
    workers = workersThatPay;
  }
  if (workers > maxWorkerThreads) {
    workers = maxWorkerThreads;
  }
  if (workers > pieces) {
    workers = pieces;
  }
  workers = workersWithinMemory(workers, cgroupMemoryRoom(), bytesPerWorker);
  // Every piece stays open until it is complete.
  // A worker that hashes holds its piece open a second time to read it
  // back.
  const std::uint64_t readingBack =
      cpuBound ? static_cast<std::uint64_t>(workers) : 0;
  if (workers > 1 &&
      !roomForDescriptors(sideBySideDescriptors(pieces, workers) +
                          readingBack)) {
    return 1;
  }
  return workers > 1 ? workers : 1;
}

int PosixPlatform::startWorkers(int count, void (*work)(void*), void* context) {
  return startWorkerThreads(count, work, context);
}

void PosixPlatform::joinWorkers() {
  joinWorkerThreads();
  for (WorkerPipe& p : workerPipes) {
    closeWorkerPipe(p);
  }
}

int PosixPlatform::startHashers(int count, void (*work)(void*), void* context) {
  return startHashThreads(count, work, context);
}

void PosixPlatform::joinHashers() { joinHashThreads(); }

int PosixPlatform::startFolders(int count, void (*work)(void*), void* context) {
  return startFoldThreads(count, work, context);
}

void PosixPlatform::joinFolders() { joinFoldThreads(); }
void PosixPlatform::waitForChange(const std::atomic<std::uint32_t>& counter,
                                  std::uint32_t seen) {
  waitWhileUnchanged(counter, seen);
}

void PosixPlatform::wakeAllWaiting(std::atomic<std::uint32_t>& counter) {
  fenwix::wakeAllWaiting(counter);
}

FileHandle PosixPlatform::reopenToReadBack(FileHandle file) {
  if (file < 0) {
    return noFile;
  }
  // The piece may still be under its unfinished name, which another thread
  // renames: the descriptor's own entry names the file itself.
  char path[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned value = static_cast<unsigned>(file); count == 0 || value > 0;
       value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  std::size_t at = std::strlen(path);
  while (count > 0) {
    path[at++] = digits[--count];
  }
  path[at] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? fd : noFile;
}

void PosixPlatform::closeReadBack(FileHandle file) {
  if (file >= 0) {
    close(file);
  }
}

std::int64_t PosixPlatform::readAt(FileHandle file, void* into,
                                   std::size_t count, std::int64_t offset) {
  auto* at = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t done =
        pread(file, at + got, count - got,
              static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0) {
      failedWith_ = errno;
      return -1;
    }
    if (done == 0) {
      break;
    }
    got += static_cast<std::size_t>(done);
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t PosixPlatform::writeAt(FileHandle file, const void* from,
                                    std::size_t count, std::int64_t offset) {
  if (file == noFile || !beginPieceWrite()) {
    failedWith_ = 0;  // no file, or a signal ending the run: nothing failed
    return -1;
  }
  const auto* at = static_cast<const char*>(from);
  std::size_t put = 0;
  while (put < count) {
    const ssize_t done =
        pwrite(file, at + put, count - put,
               static_cast<off_t>(offset) + static_cast<off_t>(put));
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      // A write that took nothing without an error has no reason to give.
      failedWith_ = done < 0 ? errno : 0;
      if (failedWith_ == EFBIG) {
        noteFileSizeLimitMet();
      }
      break;
    }
    put += static_cast<std::size_t>(done);
  }
  endPieceWrite();
  return put > 0 || count == 0 ? static_cast<std::int64_t>(put) : -1;
}

bool PosixPlatform::seekTo(FileHandle file, std::int64_t offset) {
  return lseek(file, static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool PosixPlatform::truncateFile(FileHandle file, std::int64_t length) {
  return ftruncate(file, static_cast<off_t>(length)) == 0;
}

bool PosixPlatform::guardPieces(const char* const* names,
                                const std::int64_t* starts, int count,
                                const FileHandle* files,
                                const std::atomic<int>* created,
                                const std::atomic<std::int64_t>* kept) {
  (void)names;  // pieces are cut by their files
  fenwix::guardPieces(starts, count, files, created, kept);
  return true;
}

void PosixPlatform::unguardPieces() { fenwix::unguardPieces(); }

}  // namespace fenwix
