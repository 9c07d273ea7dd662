// How names as typed become Linux paths: the drive entries of the working
// directory and backslashes as separators.
#include "platform/drive_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fenwix {
namespace {

// A working directory of its own with the entries "B:" and "c:" as
// directories and "D:" as a plain file; the old one is back afterwards.
class DriveEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fenwix-drives.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("B:", 0700), 0);
    ASSERT_EQ(mkdir("c:", 0700), 0);
    std::ofstream("D:") << "a file, not a drive";
  }
  void TearDown() override {
    EXPECT_EQ(chdir(old_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  std::string dir_;
  char old_[4096] = {};
};

TEST_F(DriveEntries, NamesBecomePaths) {
  struct Case {
    const char* name;
    const char* path;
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
      // No directory under either spelling: the upper-case entry.
      {"D:P", "D:/P"},
      {"e:P", "E:/P"},
      {"E:\\P", "E://P"},
      {"B:", "B:/"},
      {":P", ":P"},
      {"P:", "P:/"},
  };
  for (const Case& c : cases) {
    char path[systemPathSize];
    systemPath(c.name, path);
    EXPECT_STREQ(path, c.path) << c.name;
  }
}

TEST_F(DriveEntries, TheEntryOfALetter) {
  const std::pair<char, const char*> cases[] = {
      {'b', "B:"}, {'B', "B:"}, {'c', "c:"},
      {'C', "c:"}, {'d', "D:"}, {'z', "Z:"},
  };
  for (const auto& [letter, entry] : cases) {
    char got[3];
    driveEntry(letter, got);
    EXPECT_STREQ(got, entry) << letter;
  }
}

TEST(DrivePath, TheLongestNameFitsThePath) {
  const std::string name = "Z:" + std::string(61, '\\');
  char path[systemPathSize];
  systemPath(name.c_str(), path);
  EXPECT_EQ(std::string(path), "Z:/" + std::string(61, '/'));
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
