#include "platform/side_by_side_room.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cstring>

#include "platform/cgroup_files.h"
#include "platform/folder_entries.h"

namespace fenwix {

namespace {

// Descriptors the rest of the run may open besides the pieces and the
// workers' pipes: the system copy's pipe, with a few to spare. Whatever
// was open before (the terminal, the input) is counted as held.
constexpr std::uint64_t spareDescriptors = 8;

// Past this many the descriptors are not asked one by one where /proc is
// not there to list them; a process that holds some above it is rare.
constexpr int probedDescriptors = 65536;

// The descriptors this process has open, as /proc lists them, less the one
// that reads the list; else by asking each number below the limit.
std::uint64_t heldDescriptors(std::uint64_t limit) {
  FolderEntries list;
  if (openFolderEntries(list, "/proc/self/fd")) {
    const int own = folderDescriptor(list);
    std::uint64_t held = 0;
    while (const char* name = nextFolderEntry(list)) {
      // Read as the control files are: atoi would bring the C library's
      // locale tables into every side-by-side run for a few digits.
      long long number = -1;
      if (name[0] != '.' &&
          (readControlNumber(name, number) == name || number != own)) {
        ++held;
      }
    }
    closeFolderEntries(list);
    return held;
  }
  const int last =
      limit < probedDescriptors ? static_cast<int>(limit) : probedDescriptors;
  std::uint64_t held = 0;
  for (int fd = 0; fd < last; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) {
      ++held;
    }
  }
  return held;
}

bool readNumber(const char* mount, const char* path, const char* file,
                std::int64_t& number) {
  char text[64];
  if (!readCgroupFile(mount, path, file, text, sizeof text)) {
    return false;
  }
  number = bytesOfMemoryLimit(text);
  return true;
}

// The room the limits of one cgroup leave: the unified hierarchy's hard
// limit and the one it throttles at, or version 1's limit, less what the
// cgroup uses now and would not give back at once.
std::int64_t roomOfOne(const char* mount, const char* path, bool unified) {
  std::int64_t limit = -1;
  std::int64_t usage = -1;
  if (unified) {
    std::int64_t high = -1;
    readNumber(mount, path, "memory.max", limit);
    readNumber(mount, path, "memory.high", high);
    if (high >= 0 && (limit < 0 || high < limit)) {
      limit = high;
    }
  } else {
    readNumber(mount, path, "memory.limit_in_bytes", limit);
  }
  if (limit < 0) {
    return INT64_MAX;
  }
  readNumber(mount, path, unified ? "memory.current" : "memory.usage_in_bytes",
             usage);
  char stat[8192];
  const std::int64_t clean =
      readCgroupFile(mount, path, "memory.stat", stat, sizeof stat)
          ? cleanCacheBytes(stat, unified)
          : 0;
  return roomUnderLimit(limit, usage, clean);
}

}  // namespace

std::uint64_t sideBySideDescriptors(int pieces, int workers) {
  const auto others = static_cast<std::uint64_t>(pieces > 1 ? pieces - 1 : 0);
  const auto pipes = 2 * static_cast<std::uint64_t>(workers > 0 ? workers : 0);
  return others + pipes + spareDescriptors;
}

std::uint64_t openFilesLimitFor(std::uint64_t held, std::uint64_t wanted,
                                std::uint64_t soft, std::uint64_t hard) {
  if (held > UINT64_MAX - wanted) {
    return 0;
  }
  const std::uint64_t needed = held + wanted;
  if (soft >= needed) {
    return soft;
  }
  return hard >= needed ? needed : 0;
}

bool roomForDescriptors(std::uint64_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  // Descriptors are numbered from the lowest free one, so the room below
  // the limit is the limit less those held (any held above it are counted
  // too, which only errs towards one piece after the other).
  const std::uint64_t set = openFilesLimitFor(
      heldDescriptors(limit.rlim_cur), wanted, limit.rlim_cur, limit.rlim_max);
  if (set == 0) {
    return false;
  }
  if (set == limit.rlim_cur) {
    return true;
  }
  limit.rlim_cur = set;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::int64_t bytesOfMemoryLimit(const char* text) {
  long long bytes = 0;
  if (readControlNumber(text, bytes) == text || bytes < 0) {
    return -1;
  }
  return bytes;
}

std::int64_t cleanCacheBytes(const char* stat, bool unified) {
  const char* const keys[2][4] = {
      {"total_cache", "total_shmem", "total_dirty", "total_writeback"},
      {"file", "shmem", "file_dirty", "file_writeback"}};
  const char* const* key = keys[unified ? 1 : 0];
  std::int64_t value[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const std::size_t length = std::strlen(key[k]);
    for (const char* line = stat; *line != '\0';) {
      if (std::strncmp(line, key[k], length) == 0 && line[length] == ' ') {
        value[k] = bytesOfMemoryLimit(line + length + 1);
        break;
      }
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) {
        break;
      }
      line = end + 1;
    }
    if (value[k] < 0) {
      value[k] = 0;
    }
  }
  const std::int64_t clean = value[0] - value[1] - value[2] - value[3];
  return clean > 0 ? clean : 0;
}

std::int64_t roomUnderLimit(std::int64_t limit, std::int64_t usage,
                            std::int64_t reclaimable) {
  if (limit < 0) {
    return INT64_MAX;
  }
  if (usage < 0) {
    return limit;
  }
  const std::int64_t held =
      reclaimable > 0 && reclaimable < usage ? usage - reclaimable : usage;
  return held < limit ? limit - held : 0;
}

std::int64_t memoryRoomUnder(const char* mount, const char* path,
                             bool unified) {
  char cgroup[cgroupPathRoom];
  if (std::strlen(path) >= sizeof cgroup) {
    return INT64_MAX;
  }
  std::strcpy(cgroup, path);
  // A parent's limit holds for everything below it, siblings' use
  // included, so the least room anywhere up the path is the room.
  std::int64_t room = INT64_MAX;
  for (;;) {
    const std::int64_t here = roomOfOne(mount, cgroup, unified);
    if (here < room) {
      room = here;
    }
    if (!parentOf(cgroup)) {
      return room;
    }
  }
}

std::int64_t cgroupMemoryRoom() {
  char path[cgroupPathRoom];
  std::int64_t room = INT64_MAX;
  if (cgroupPath("", path, sizeof path)) {
    // A hybrid system mounts the unified hierarchy one level down; only
    // one of the two holds the memory controller.
    const char* const mounts[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
    for (const char* mount : mounts) {
      const std::int64_t here = memoryRoomUnder(mount, path, true);
      room = here < room ? here : room;
    }
  }
  if (cgroupPath("memory", path, sizeof path)) {
    const std::int64_t here =
        memoryRoomUnder("/sys/fs/cgroup/memory", path, false);
    room = here < room ? here : room;
  }
  return room;
}

int workersWithinMemory(int workers, std::int64_t room,
                        std::int64_t perWorker) {
  if (room == INT64_MAX || perWorker <= 0) {
    return workers;
  }
  // Well within: the workers may take half the room, so that the cgroup's
  // other use and the writeback the kernel starts late keep the rest.
  const std::int64_t fit = room / 2 / perWorker;
  return fit < workers ? static_cast<int>(fit) : workers;
}

std::int64_t bytesInWholeBlocks(std::int64_t bytes, int pieces,
                                std::int64_t blockBytes) {
  if (blockBytes < 2 || bytes <= 0) {
    return bytes;
  }
  // The blocks of the pieces one by one add up to at most those of all
  // the bytes together plus one a piece after the first, each piece
  // beginning a block of its own.
  const std::int64_t blocks = bytes / blockBytes + (bytes % blockBytes != 0) +
                              (pieces > 1 ? pieces - 1 : 0);
  std::int64_t total = 0;
  if (__builtin_mul_overflow(blocks, blockBytes, &total)) {
    return INT64_MAX;
  }
  return total;
}

}  // namespace fenwix
