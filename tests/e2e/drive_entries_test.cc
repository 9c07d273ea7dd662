// A shared working folder where another user has put a drive entry of their
// own in front of this user's: the pieces never go where that user put them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

constexpr uid_t otherUser = 4242;

TEST(SharedFolder, ADriveEntryOfAnotherUserIsPassedOver) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making an entry of another user takes root";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("IN", "hello\n");
  ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0700), 0);
  ASSERT_EQ(symlink("mine", dir.file("a:").c_str()), 0);
  // The other user's folder, open to all, under the upper-case name that is
  // looked up first.
  ASSERT_EQ(mkdir(dir.file("A:").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("A:").c_str(), 0777), 0);
  ASSERT_EQ(chown(dir.file("A:").c_str(), otherUser, otherUser), 0);

  const PipedRun followed = runPiped({"IN", "A:PART", "/S1", "/X"}, dir.path());
  EXPECT_EQ(followed.ended.exitCode, 0) << followed.err;
  EXPECT_EQ(dir.read("mine/PART.001"), "hello\n");
  EXPECT_FALSE(dir.exists("A:/PART.001"));

  // Without this user's entry the drive does not exist: nothing is written.
  ASSERT_EQ(unlink(dir.file("a:").c_str()), 0);
  const PipedRun none = runPiped({"IN", "a:OTHER", "/S1", "/X"}, dir.path());
  EXPECT_EQ(none.ended.exitCode, 1);
  EXPECT_EQ(none.err, "Error writing output file\a\n");
  EXPECT_FALSE(dir.exists("A:/OTHER.001"));
}

}  // namespace
}  // namespace fenwix::testing
