// The real platform's scratch file: read and written at offsets, in the
// folder asked for, and with no name there at any time.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix_platform.h"

namespace fenwix {
namespace {

// The names in a folder, "." and ".." left out.
int entriesIn(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) {
    return -1;
  }
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    count += name != "." && name != ".." ? 1 : 0;
  }
  closedir(dir);
  return count;
}

TEST(ScratchFile, IsReadAndWrittenInItsFolderWithNoNameThere) {
  char pattern[] = "/tmp/fenwix-scratch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  char before[4096] = {};
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);

  PosixPlatform os;
  const FileHandle here = os.createScratchFile("piece.001");
  const FileHandle there = os.createScratchFile("folder/piece.001");
  ASSERT_NE(here, noFile);
  ASSERT_NE(there, noFile);
  EXPECT_EQ(entriesIn("."), 1) << "only the folder";
  EXPECT_EQ(entriesIn("folder"), 0);
  EXPECT_EQ(os.writeAt(there, "abcdef", 6, 10), 6);
  char back[16] = {};
  EXPECT_EQ(os.readAt(there, back, sizeof back, 8), 8);
  EXPECT_EQ(std::string(back, 8), std::string("\0\0abcdef", 8));
  EXPECT_GT(os.freeBytesBeside(there), 0);
  EXPECT_TRUE(os.closeFile(there));
  EXPECT_TRUE(os.closeFile(here));
  EXPECT_EQ(entriesIn("folder"), 0);

  EXPECT_EQ(os.createScratchFile("gone/piece.001"), noFile);
  EXPECT_STREQ(os.failureReason(), "No such file or directory");

  ASSERT_EQ(chdir(before), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace fenwix
