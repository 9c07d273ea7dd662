/*
 * Asks the system about the filesystem under an open descriptor, its type through fstatfs and its
 * space through fstatvfs, and turns a failed query into false, -1 or 0.
 */
#include "platform/output_filesystem.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace fenwix {

namespace {

// From linux/magic.h, written out so the program does not need the kernel
// headers.
constexpr std::int64_t ext4Magic = 0xEF53;  // ext2, ext3 and ext4 alike
constexpr std::int64_t xfsMagic = 0x58465342;
constexpr std::int64_t btrfsMagic = 0x9123683E;
constexpr std::int64_t tmpfsMagic = 0x01021994;

}  // namespace

bool isLazyLocalType(std::int64_t magic) {
  return magic == ext4Magic || magic == xfsMagic || magic == btrfsMagic ||
         magic == tmpfsMagic;
}

bool allocatesLazily(int fd) {
  struct statfs disk;
  return fstatfs(fd, &disk) == 0 &&
         isLazyLocalType(static_cast<std::int64_t>(disk.f_type));
}

std::int64_t freeBytes(int fd) {
  struct statvfs disk;
  if (fstatvfs(fd, &disk) != 0) {
    return -1;
  }
  std::uint64_t bytes = 0;
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize, not f_bsize. A
  // product beyond INT64_MAX is clamped, so a huge disk never turns negative and passes for
  // unknown.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(disk.f_bavail),
                             static_cast<std::uint64_t>(disk.f_frsize),
                             &bytes) ||
      bytes > static_cast<std::uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return static_cast<std::int64_t>(bytes);
}

std::int64_t blockBytes(int fd) {
  struct statvfs disk;
  if (fstatvfs(fd, &disk) != 0) {
    return 0;
  }
  // A zero f_frsize falls back to f_bsize; a unit above INT32_MAX counts as unknown.
  const unsigned long unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  return unit > static_cast<unsigned long>(INT32_MAX)
             ? 0
             : static_cast<std::int64_t>(unit);
}

}  // namespace fenwix
