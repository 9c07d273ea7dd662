// The Linux platform's part in writing pieces side by side: whether it may,
// with how many workers, and the positioned reads and writes they use.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cpu_budget.h"
#include "platform/output_filesystem.h"
#include "platform/piece_guard.h"
#include "platform/posix_platform.h"
#include "platform/worker_threads.h"

namespace fenwix {

namespace {

// More workers than this stop paying for themselves. Measured on 15 cores
// (ext4, 1 GiB in pieces of 100 MB, positioned reads and writes through
// buffers of two blocks): PLACEHOLDER.
constexpr int workersThatPay = 6;

// Descriptors the rest of the run may need besides the pieces.
constexpr rlim_t spareDescriptors = 32;

// Every piece stays open until it is complete, so the descriptors must
// suffice for all of them at once; the soft limit is raised towards the
// hard one when it would not.
bool roomForOpenFiles(int pieces) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  const rlim_t needed = static_cast<rlim_t>(pieces) + spareDescriptors;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
    return true;
  }
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
    return false;
  }
  limit.rlim_cur = needed;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

int PosixPlatform::sideBySideWorkers(FileHandle input, FileHandle output,
                                     std::int64_t bytes, int pieces) {
  struct stat info;
  if (pieces < 2 || fstat(input, &info) != 0 || !S_ISREG(info.st_mode) ||
      !allocatesLazily(output) || freeBytes(output) < bytes) {
    return 1;
  }
  int workers = usableCpus();
  if (workers > workersThatPay) {
    workers = workersThatPay;
  }
  if (workers > pieces) {
    workers = pieces;
  }
  if (workers > 1 && !roomForOpenFiles(pieces)) {
    return 1;
  }
  return workers;
}

int PosixPlatform::startWorkers(int count, void (*work)(void*), void* context) {
  return startWorkerThreads(count, work, context);
}

void PosixPlatform::joinWorkers() { joinWorkerThreads(); }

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
                                const FileHandle* files,
                                const std::int64_t* starts, int count,
                                const std::atomic<std::int64_t>* kept) {
  return fenwix::guardPieces(names, files, starts, count, kept);
}

void PosixPlatform::unguardPieces() { fenwix::unguardPieces(); }

}  // namespace fenwix
