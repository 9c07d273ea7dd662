// How names as typed become Linux paths, on a real working directory: the
// drive entries (the upper-case entry first, then the lower-case one, and
// never an entry that another user put there) and backslashes as separators.
#include "platform/drive_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace fenwix {
namespace {

constexpr uid_t otherUser = 4242;
constexpr uid_t thirdUser = 4343;

// A fresh working directory for each test, left again at its end.
class DriveEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("mine", 0755), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(before_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The entry a letter follows, or "none" for a drive that does not exist.
  static std::string entryFor(char letter) {
    char entry[3];
    return driveEntry(letter, entry) ? std::string(entry) : "none";
  }

  static void ownedBy(const char* entry, uid_t user) {
    ASSERT_EQ(lchown(entry, user, user), 0);
  }

 private:
  std::string dir_;
  char before_[4096] = {};
};

TEST_F(DriveEntries, UpperCaseFirstThenLowerCaseThenNone) {
  EXPECT_EQ(entryFor('a'), "none");
  ASSERT_EQ(symlink("mine", "a:"), 0);
  EXPECT_EQ(entryFor('A'), "a:");
  EXPECT_EQ(entryFor('a'), "a:");
  ASSERT_EQ(mkdir("A:", 0755), 0);
  EXPECT_EQ(entryFor('a'), "A:");
  // An entry that leads to no directory is no drive.
  ASSERT_EQ(symlink("nowhere", "B:"), 0);
  ASSERT_EQ(close(creat("C:", 0644)), 0);
  EXPECT_EQ(entryFor('b'), "none");
  EXPECT_EQ(entryFor('c'), "none");
}

TEST_F(DriveEntries, AnEntryOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making an entry of another user takes root";
  }
  // Planted in front of this user's link: the link is followed.
  ASSERT_EQ(mkdir("A:", 0777), 0);
  ownedBy("A:", otherUser);
  ASSERT_EQ(symlink("mine", "a:"), 0);
  EXPECT_EQ(entryFor('a'), "a:");
  // With nothing of this user's behind it, there is no drive at all.
  ASSERT_EQ(unlink("a:"), 0);
  EXPECT_EQ(entryFor('a'), "none");
  char path[systemPathSize] = "x";
  EXPECT_FALSE(systemPath("A:PART.001", path));
  EXPECT_STREQ(path, "");
  // The entry itself is judged: another user's link to this user's own
  // folder is not followed either.
  ASSERT_EQ(symlink("mine", "b:"), 0);
  ownedBy("b:", otherUser);
  EXPECT_EQ(entryFor('B'), "none");
  // What an entry of this user leads to may belong to anyone.
  ASSERT_EQ(symlink("A:", "c:"), 0);
  EXPECT_EQ(entryFor('C'), "c:");
}

TEST_F(DriveEntries, RootsEntriesAndTheUsersOwnAreFollowedOthersNot) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as two users takes root";
  }
  ASSERT_EQ(mkdir("A:", 0755), 0);  // root's
  ASSERT_EQ(mkdir("B:", 0755), 0);
  ownedBy("B:", otherUser);
  ASSERT_EQ(mkdir("C:", 0755), 0);
  ownedBy("C:", thirdUser);
  ASSERT_EQ(chmod(".", 0755), 0);  // the other user may look in
  ASSERT_EQ(seteuid(otherUser), 0);
  const std::string a = entryFor('A');
  const std::string b = entryFor('B');
  const std::string c = entryFor('C');
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_EQ(a, "A:");
  EXPECT_EQ(b, "B:");
  EXPECT_EQ(c, "none");
}

TEST_F(DriveEntries, SystemPathGoesThroughTheEntryFollowed) {
  ASSERT_EQ(symlink("mine", "a:"), 0);
  char path[systemPathSize];
  EXPECT_TRUE(systemPath("A:SUB\\PART.001", path));
  EXPECT_STREQ(path, "a:/SUB/PART.001");
  EXPECT_TRUE(systemPath("dir\\PART.001", path));
  EXPECT_STREQ(path, "dir/PART.001");
}

TEST_F(DriveEntries, NamesBecomePaths) {
  ASSERT_EQ(mkdir("B:", 0700), 0);
  ASSERT_EQ(mkdir("c:", 0700), 0);
  std::ofstream("D:") << "a file, not a drive";
  struct Case {
    const char* name;
    const char* path;  // "" when the drive does not exist
  };
  const Case cases[] = {
      {"", ""},
      {"PART.001", "PART.001"},
      {"dir\\sub\\P", "dir/sub/P"},
      {"/abs/P", "/abs/P"},
      {"B:P.001", "B:/P.001"},
      {"b:P", "B:/P"},
      {"C:P", "c:/P"},
      {"c:dir\\P", "c:/dir/P"},
      {"D:P", ""},
      {"e:P", ""},
      {"B:\\P", "B://P"},
      {"B:", "B:/"},
      {":P", ":P"},
  };
  for (const Case& c : cases) {
    char path[systemPathSize];
    systemPath(c.name, path);
    EXPECT_STREQ(path, c.path) << c.name;
  }
}

TEST(DrivePath, TheLongestNameFitsThePath) {
  const std::string name(63, '\\');
  char path[systemPathSize];
  systemPath(name.c_str(), path);
  EXPECT_EQ(std::string(path), std::string(63, '/'));
}

TEST(DrivePath, DirectoryOfAPath) {
  struct Case {
    const char* path;
    const char* directory;
  };
  const Case cases[] = {
      {"P", "."},     {"a/P", "a"},     {"a/b/P", "a/b"}, {"/P", "/"},
      {"B:/P", "B:"}, {"B://P", "B:/"}, {"dir/", "dir"},
  };
  for (const Case& c : cases) {
    char directory[systemPathSize];
    directoryOf(c.path, directory);
    EXPECT_STREQ(directory, c.directory) << c.path;
  }
}

}  // namespace
}  // namespace fenwix
