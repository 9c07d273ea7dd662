// What the Linux platform decides before pieces go side by side: the CPUs
// a cgroup limit allows, the filesystems that qualify, and the affinity
// mask, which taskset sets.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/cpu_budget.h"
#include "platform/output_filesystem.h"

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

}  // namespace
}  // namespace fenwix::testing
