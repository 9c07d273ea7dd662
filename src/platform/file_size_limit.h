// The largest file a filesystem can hold, found from the type statfs gives
// it. Only FAT sets a limit below what any disk holds: a FAT32 stick larger
// than 4 GiB takes no single file of 4 GiB. pathconf is no help here: it
// answers 32 bits for every filesystem under FUSE, exFAT included, which
// holds files far larger.
#ifndef FENWIX_PLATFORM_FILE_SIZE_LIMIT_H_
#define FENWIX_PLATFORM_FILE_SIZE_LIMIT_H_

#include <linux/magic.h>

#include <cstdint>

#include "platform/platform.h"

namespace fenwix {

// FAT keeps a file's length in 32 bits.
inline constexpr std::uint64_t fatLargestFile = 0xFFFFFFFFu;

// The largest file on a filesystem of this statfs type: noFileSizeLimit
// where it sets no limit of its own.
constexpr std::uint64_t largestFileOn(long filesystemType) {
  return filesystemType == MSDOS_SUPER_MAGIC ? fatLargestFile : noFileSizeLimit;
}

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_FILE_SIZE_LIMIT_H_
