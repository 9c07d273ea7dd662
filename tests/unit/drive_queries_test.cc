// What the platform tells of a drive's medium, on real directories and real
// mounts: whether something is mounted on the drive's directory, and the
// largest file its filesystem holds.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix_platform.h"

namespace fenwix {
namespace {

constexpr std::uint8_t driveA = 1;
constexpr std::uint8_t driveB = 2;

// A fresh working directory for each test, left again at its end.
class DriveQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-media-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("usb", 0755), 0);
  }
  void TearDown() override {
    if (mounted_) {
      umount("usb");
    }
    ASSERT_EQ(chdir(before_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // A small tmpfs on usb, where this process may mount one.
  bool mountMedium() {
    mounted_ = mount("fenwix-test", "usb", "tmpfs", 0, "size=64k") == 0;
    return mounted_;
  }
  void takeMediumOut() {
    ASSERT_EQ(umount("usb"), 0);
    mounted_ = false;
  }

  PosixPlatform os;

 private:
  std::string dir_;
  char before_[4096] = {};
  bool mounted_ = false;
};

TEST_F(DriveQueries, AMountPointIsOnAnotherDeviceThanItsParent) {
  ASSERT_EQ(symlink("usb", "A:"), 0);
  EXPECT_FALSE(os.driveIsMountPoint(driveA)) << "a plain folder";
  EXPECT_FALSE(os.driveIsMountPoint(driveB)) << "a drive that does not exist";
  ASSERT_EQ(symlink("/proc", "b:"), 0);
  EXPECT_TRUE(os.driveIsMountPoint(driveB)) << "a link to a mount point";
  if (!mountMedium()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  EXPECT_TRUE(os.driveIsMountPoint(driveA)) << "a medium in";
  takeMediumOut();
  EXPECT_FALSE(os.driveIsMountPoint(driveA)) << "the medium out again";
}

TEST_F(DriveQueries, AFolderThatIsTheDriveEntryItselfCanBeAMountPoint) {
  ASSERT_EQ(rmdir("usb"), 0);
  ASSERT_EQ(mkdir("A:", 0755), 0);
  ASSERT_EQ(symlink("A:", "usb"), 0);  // for the fixture's mount
  EXPECT_FALSE(os.driveIsMountPoint(driveA));
  if (!mountMedium()) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  EXPECT_TRUE(os.driveIsMountPoint(driveA));
}

TEST_F(DriveQueries, TheSystemDiskAndTmpfsSetNoLimitOfTheirOwn) {
  // No FAT can be mounted here (no kernel driver): the FAT case is in the
  // table of filesystem types; these are the filesystems a drive can be.
  ASSERT_EQ(symlink("usb", "A:"), 0);
  EXPECT_EQ(os.largestFileOnDrive(driveA), noFileSizeLimit);
  EXPECT_EQ(os.largestFileOnDrive(driveB), noFileSizeLimit);
  if (mountMedium()) {
    EXPECT_EQ(os.largestFileOnDrive(driveA), noFileSizeLimit) << "tmpfs";
  }
}

}  // namespace
}  // namespace fenwix
