// What the filesystem of an open output file allows.
#ifndef FENWIX_PLATFORM_OUTPUT_FILESYSTEM_H_
#define FENWIX_PLATFORM_OUTPUT_FILESYSTEM_H_

#include <cstdint>

namespace fenwix {

// True when the filesystem holding fd is a local one that allocates blocks
// lazily (ext2/3/4, XFS, btrfs, tmpfs), so that files written side by side
// are laid out each in one piece. FAT, exFAT, every FUSE and every network
// filesystem give false.
bool allocatesLazily(int fd);

// True for the statfs magic numbers of those filesystems.
bool isLazyLocalType(std::int64_t magic);

// Bytes this user may still write there, -1 when unknown.
std::int64_t freeBytes(int fd);

// The unit in which the filesystem there gives out space (its fragment
// size), 0 when unknown.
std::int64_t blockBytes(int fd);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_OUTPUT_FILESYSTEM_H_
