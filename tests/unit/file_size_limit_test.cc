// How the largest file of a drive is found: from the filesystem type that
// statfs reports, FAT alone capped at 4 GiB less one byte.
#include "platform/file_size_limit.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

namespace fenwix {
namespace {

TEST(FileSizeLimit, OnlyFatHoldsNoFileOf4GiB) {
  struct Case {
    const char* what;
    long type;
    std::uint64_t largest;
  };
  const Case cases[] = {
      {"FAT12, FAT16 and FAT32 (msdos, vfat)", MSDOS_SUPER_MAGIC, 4294967295u},
      {"exFAT in the kernel", EXFAT_SUPER_MAGIC, noFileSizeLimit},
      // exFAT through exfat-fuse, whose pathconf says 32 bits all the same.
      {"anything through FUSE", FUSE_SUPER_MAGIC, noFileSizeLimit},
      {"tmpfs", TMPFS_MAGIC, noFileSizeLimit},
      {"ext4", EXT4_SUPER_MAGIC, noFileSizeLimit},
      {"a type unknown here", 0x12345678, noFileSizeLimit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(largestFileOn(c.type), c.largest) << c.what;
  }
  EXPECT_EQ(fatLargestFile, (std::uint64_t{1} << 32) - 1);
}

}  // namespace
}  // namespace fenwix
