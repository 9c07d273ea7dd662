// What the Linux platform decides before pieces go side by side: the CPUs
// a cgroup limit allows, the filesystems that qualify, the affinity mask,
// which taskset sets, and the room for every piece at once: descriptors,
// a memory cgroup's room, whole blocks on the disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cgroup_files.h"
#include "platform/cpu_budget.h"
#include "platform/output_filesystem.h"
#include "platform/side_by_side_room.h"

namespace fenwix::testing {
namespace {

TEST(SideBySidePlatform, CpusOfACgroupLimit) {
  const struct {
    const char* text;
    int cpus;
  } cases[] = {
      {"max 100000\n", 0},   {"200000 100000\n", 2}, {"150000 100000", 2},
      {"50000 100000\n", 1}, {"-1 100000", 0},       {"", 0},
      {"100000", 0},         {"400000 0", 0},        {"800000 100000", 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpusOfLimit(c.text), c.cpus) << c.text;
  }
}

// The numbers of the control files, read as strtoll reads them: blanks
// first, a sign, the digits, and the greatest or least value past either
// end.
TEST(SideBySidePlatform, ControlFileNumbers) {
  const struct {
    const char* text;
    long long value;
    int used;  // characters read; 0 for no number
  } cases[] = {
      {"100000 200000", 100000, 6},
      {"  \t42\n", 42, 5},
      {"-1", -1, 2},
      {"+7x", 7, 2},
      {"max", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {" - 5", 0, 0},
      {"9223372036854775807", LLONG_MAX, 19},
      {"9223372036854775808", LLONG_MAX, 19},
      {"-9223372036854775808", LLONG_MIN, 20},
      {"-9223372036854775809", LLONG_MIN, 20},
      {"123456789012345678901234567890 1", LLONG_MAX, 30},
  };
  for (const auto& c : cases) {
    long long value = 99;
    const char* end = readControlNumber(c.text, value);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(end - c.text, c.used) << c.text;
    char* strtollEnd = nullptr;
    EXPECT_EQ(value, std::strtoll(c.text, &strtollEnd, 10)) << c.text;
    EXPECT_EQ(end, strtollEnd) << c.text;
  }
  EXPECT_EQ(lengthBefore("cpu,cpuacct", ','), 3u);
  EXPECT_EQ(lengthBefore("memory", ','), 6u);
  EXPECT_EQ(lengthBefore("", ','), 0u);
}

TEST(SideBySidePlatform, OnlyLocalLazilyAllocatingFilesystems) {
  const struct {
    std::int64_t magic;
    const char* what;
    bool lazy;
  } cases[] = {
      {0xEF53, "ext2/3/4", true},  {0x58465342, "XFS", true},
      {0x9123683E, "btrfs", true}, {0x01021994, "tmpfs", true},
      {0x4d44, "FAT", false},      {0x2011BAB0, "exFAT", false},
      {0x65735546, "FUSE", false}, {0x6969, "NFS", false},
      {0xFF534D42, "CIFS", false}, {0xFE534D42, "SMB2", false},
      {0x5346544e, "NTFS", false}, {0x9fa0, "proc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLazyLocalType(c.magic), c.lazy) << c.what;
  }
}

TEST(SideBySidePlatform, NoMoreCpusThanTheAffinityMaskAllows) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCpus(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_LE(usableCpus(), CPU_COUNT(&saved));
  EXPECT_GE(usableCpus(), 1);
}

// The descriptors already held count against the limit: 40 inherited
// beside the standard three, the input and the first piece leave a limit
// of 532 too small for 500 pieces, which one by one still writes.
TEST(SideBySidePlatform, OpenFilesLimitLeavesRoomBesideThoseHeld) {
  constexpr std::uint64_t none = UINT64_MAX;  // RLIM_INFINITY
  const struct {
    std::uint64_t held;
    std::uint64_t wanted;
    std::uint64_t soft;
    std::uint64_t hard;
    std::uint64_t limit;
  } cases[] = {
      {5, 100, 1024, 4096, 1024},   // room under the soft limit
      {5, 1019, 1024, 4096, 1024},  // exactly
      {5, 1020, 1024, 4096, 1025},  // raised as far as it takes
      {5, 4092, 1024, 4096, 0},     // not even under the hard limit
      {45, sideBySideDescriptors(500, 8), 532, 532, 0},
      {5, sideBySideDescriptors(500, 8), 532, 532, 532},
      {5, sideBySideDescriptors(500, 8), 1024, 1024, 1024},
      {5, 100, none, none, none},
      {5, 5000, 1024, none, 5005},
      {none - 3, 10, none, none, 0},  // a count that cannot be added
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openFilesLimitFor(c.held, c.wanted, c.soft, c.hard), c.limit)
        << c.held << " held, " << c.wanted << " wanted under " << c.soft << "/"
        << c.hard;
  }
  // Every piece but the open first one, two a worker's pipe, a margin.
  EXPECT_EQ(sideBySideDescriptors(500, 8) - sideBySideDescriptors(2, 8), 498u);
  EXPECT_EQ(sideBySideDescriptors(10, 4) - sideBySideDescriptors(10, 2), 4u);
}

TEST(SideBySidePlatform, MemoryLimitTextsAndRoom) {
  const struct {
    const char* text;
    std::int64_t bytes;
  } texts[] = {
      {"max\n", -1},
      {"4194304\n", 4194304},
      {"9223372036854771712\n", 9223372036854771712},  // version 1's none
      {"0\n", 0},
      {"", -1},
      {"-1", -1},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(bytesOfMemoryLimit(t.text), t.bytes) << t.text;
  }
  const struct {
    std::int64_t limit;
    std::int64_t usage;
    std::int64_t reclaimable;
    std::int64_t room;
  } rooms[] = {
      {-1, 5000, 0, INT64_MAX},
      {4 << 20, 1 << 20, 0, 3 << 20},
      {4 << 20, -1, 0, 4 << 20},
      {4 << 20, 5 << 20, 0, 0},
      // A cgroup that filled its limit with clean cache has room.
      {64 << 20, 64 << 20, 60 << 20, 60 << 20},
      {64 << 20, 64 << 20, 80 << 20, 0},  // a count that does not add up
  };
  for (const auto& r : rooms) {
    EXPECT_EQ(roomUnderLimit(r.limit, r.usage, r.reclaimable), r.room)
        << r.limit << " less " << r.usage << " of which " << r.reclaimable
        << " reclaimable";
  }
}

TEST(SideBySidePlatform, CleanCacheOfAMemoryStat) {
  const struct {
    const char* stat;
    bool unified;
    std::int64_t clean;
  } cases[] = {
      {"anon 100\nfile 9000\nkernel 5\nshmem 1000\nfile_dirty 500\n"
       "file_writeback 250\n",
       true, 7250},
      {"file 9000\n", true, 9000},
      {"file_dirty 500\nfile 400\n", true, 0},  // never below nothing
      // Version 1: the total_ lines hold the cgroups below as well.
      {"cache 10\nshmem 1\ndirty 2\nwriteback 3\ntotal_cache 9000\n"
       "total_shmem 1000\ntotal_dirty 500\ntotal_writeback 250\n",
       false, 7250},
      {"cache 9000\n", false, 0},
      // The unified names are not version 1's.
      {"total_cache 9000\n", true, 0},
      {"", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanCacheBytes(c.stat, c.unified), c.clean) << c.stat;
  }
}

// Workers go only where all of them take at most half the room, fewer
// where fewer fit; under a cgroup of a few MB not one does.
TEST(SideBySidePlatform, WorkersWithinAMemoryRoom) {
  constexpr std::int64_t mb = 1 << 20;
  const struct {
    int workers;
    std::int64_t room;
    std::int64_t perWorker;
    int fit;
  } cases[] = {
      {8, INT64_MAX, 2 * mb, 8}, {8, 32 * mb, 2 * mb, 8},
      {8, 31 * mb, 2 * mb, 7},   {8, 9 * mb, 2 * mb, 2},
      {8, 4 * mb, 3 * mb, 0},    {8, 0, 2 * mb, 0},
      {3, 1000 * mb, 2 * mb, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(workersWithinMemory(c.workers, c.room, c.perWorker), c.fit)
        << c.workers << " in " << c.room;
  }
}

TEST(SideBySidePlatform, PiecesTakeWholeBlocks) {
  const struct {
    std::int64_t bytes;
    int pieces;
    std::int64_t block;
    std::int64_t taken;
  } cases[] = {
      {8192, 2, 4096, 12288},  // two pieces may each end a block short
      {8193, 2, 4096, 16384},
      {1, 1, 4096, 4096},
      {100000, 100, 4096, (25 + 99) * 4096},
      {100000, 100, 0, 100000},  // no block size known
      {100000, 100, 1, 100000},
      {0, 10, 4096, 0},
      {INT64_MAX - 10, 1000, 4096, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytesInWholeBlocks(c.bytes, c.pieces, c.block), c.taken)
        << c.bytes << " in " << c.pieces << " pieces of blocks of " << c.block;
  }
}

// A cgroup tree of files laid out as the kernel lays it out, under a
// folder of the test's own.
class CgroupTree {
 public:
  CgroupTree() {
    char name[] = "/tmp/fenwix-cgroup-XXXXXX";
    root_ = mkdtemp(name);
  }
  ~CgroupTree() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  void write(const std::string& path, const char* file, const char* text) {
    std::system(("mkdir -p '" + root_ + path + "'").c_str());
    std::ofstream(root_ + path + "/" + file) << text;
  }
  const char* root() const { return root_.c_str(); }

 private:
  std::string root_;
};

TEST(SideBySidePlatform, TheLeastRoomOfTheCgroupAndEveryParent) {
  constexpr std::int64_t mb = 1 << 20;
  {
    SCOPED_TRACE("unified: memory.max, memory.high, a tighter parent");
    CgroupTree tree;
    tree.write("/user/session/run", "memory.max", "max\n");
    tree.write("/user/session/run", "memory.high", "max\n");
    tree.write("/user/session/run", "memory.current", "1000\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true),
              INT64_MAX);
    tree.write("/user/session", "memory.max", "67108864\n");
    tree.write("/user/session", "memory.current", "16777216\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 48 * mb);
    tree.write("/user/session/run", "memory.high", "4194304\n");
    tree.write("/user/session/run", "memory.current", "1048576\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 3 * mb);
    tree.write("/user", "memory.max", "20971520\n");
    tree.write("/user", "memory.current", "19922944\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 1 * mb);
    // The root's files count as well (a namespace's root is a cgroup).
    tree.write("", "memory.max", "1000\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 1000);
    tree.write("", "memory.max", "max\n");
    // Clean file cache, which the kernel gives back at once, leaves room.
    tree.write("/user", "memory.stat", "anon 1048576\nfile 3145728\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 3 * mb);
    tree.write("/user", "memory.current", "20971520\n");
    // Dirty pages are not given back before they are written.
    tree.write("/user", "memory.stat", "file 18874368\nfile_dirty 17825792\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/user/session/run", true), 1 * mb);
  }
  {
    SCOPED_TRACE("version 1: memory.limit_in_bytes");
    CgroupTree tree;
    tree.write("/", "memory.limit_in_bytes", "9223372036854771712\n");
    tree.write("/", "memory.usage_in_bytes", "123456789\n");
    tree.write("/box", "memory.limit_in_bytes", "4194304\n");
    tree.write("/box", "memory.usage_in_bytes", "1048576\n");
    tree.write("/box/job", "memory.limit_in_bytes", "9223372036854771712\n");
    tree.write("/box/job", "memory.usage_in_bytes", "1048576\n");
    // The unified hierarchy's names mean nothing here.
    tree.write("/box/job", "memory.max", "1000\n");
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/box/job", false), 3 * mb);
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/", false),
              9223372036854771712 - 123456789);
  }
  {
    SCOPED_TRACE("no files at all");
    CgroupTree tree;
    EXPECT_EQ(memoryRoomUnder(tree.root(), "/a/b", true), INT64_MAX);
  }
}

}  // namespace
}  // namespace fenwix::testing
