// What writing pieces side by side asks of the system beyond what one
// piece after the other asks: a descriptor for every planned piece at
// once, memory for the bytes every worker has in flight, and disk room for
// every piece in whole blocks. Each is checked before a piece is created,
// so that where one falls short the pieces go one after the other.
#ifndef FENWIX_PLATFORM_SIDE_BY_SIDE_ROOM_H_
#define FENWIX_PLATFORM_SIDE_BY_SIDE_ROOM_H_

#include <cstdint>

namespace fenwix {

// Descriptors

// The descriptors a side-by-side copy of pieces pieces by workers workers
// opens besides those the run holds when it starts: every piece but the
// first, which is open by then, the pipe of each worker, and a margin for
// the rest of the run.
std::uint64_t sideBySideDescriptors(int pieces, int workers);

// The soft limit of open files under which wanted more descriptors can be
// opened besides the held ones already open, with the limits soft and hard
// (RLIM_INFINITY as UINT64_MAX): soft itself when it leaves the room, the
// lowest one that does when only a higher soft limit would, 0 when even
// hard does not.
std::uint64_t openFilesLimitFor(std::uint64_t held, std::uint64_t wanted,
                                std::uint64_t soft, std::uint64_t hard);

// True when wanted more descriptors can be opened; raises the soft limit
// of open files towards the hard one where that is what it takes.
bool roomForDescriptors(std::uint64_t wanted);

// Memory

// The bytes of a cgroup memory limit as its file gives them, -1 for none
// ("max", which the unified hierarchy writes, or no number at all).
std::int64_t bytesOfMemoryLimit(const char* text);

// Of a cgroup's usage, the bytes of clean file cache that the kernel gives
// back as soon as it needs them, from its memory.stat text (unified:
// file less shmem, file_dirty and file_writeback; version 1 the same from
// its total_ lines): a cgroup that has read or written much sits near its
// limit with them. 0 when the text does not say.
std::int64_t cleanCacheBytes(const char* stat, bool unified);

// The bytes a limit leaves beside a usage (-1 when unknown) of which the
// reclaimable ones do not count; INT64_MAX for no limit (-1).
std::int64_t roomUnderLimit(std::int64_t limit, std::int64_t usage,
                            std::int64_t reclaimable);

// The least room that a memory limit leaves the cgroup at path under the
// hierarchy mounted at mount (unified, or version 1's memory controller)
// or any cgroup above it; INT64_MAX when none sets a limit.
std::int64_t memoryRoomUnder(const char* mount, const char* path, bool unified);

// The same for this process's own cgroups.
std::int64_t cgroupMemoryRoom();

// Of workers, how many have their bytes in flight well within room bytes
// of memory, each holding perWorker; 0 when not one does.
int workersWithinMemory(int workers, std::int64_t room, std::int64_t perWorker);

// Disk

// The most that pieces files holding bytes in all can take on a disk that
// gives space in blocks of blockBytes (at most one block per piece more
// than the bytes rounded up); bytes themselves when blockBytes is below 2.
// INT64_MAX when that is more than a count can hold.
std::int64_t bytesInWholeBlocks(std::int64_t bytes, int pieces,
                                std::int64_t blockBytes);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_SIDE_BY_SIDE_ROOM_H_
