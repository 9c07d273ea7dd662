// The names of a real folder, read through the small buffer a few at a
// time.
#include "platform/folder_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

namespace fenwix {
namespace {

class FolderEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void put(const std::string& name) const {
    const int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::multiset<std::string> listed() const {
    std::multiset<std::string> names;
    FolderEntries entries;
    EXPECT_TRUE(openFolderEntries(entries, dir_.c_str()));
    while (const char* name = nextFolderEntry(entries)) {
      names.insert(name);
    }
    closeFolderEntries(entries);
    return names;
  }

  std::string dir_;
};

TEST_F(FolderEntriesTest, GivesEachNameOnceAcrossManyReads) {
  // Far more names than one read of the buffer holds, of every length up
  // to the longest a folder takes.
  std::multiset<std::string> made = {".", ".."};
  for (int i = 0; i < 300; ++i) {
    const std::string name =
        std::to_string(i) + "." +
        std::string(static_cast<std::size_t>(i % 250), 'x');
    put(name);
    made.insert(name);
  }
  EXPECT_EQ(listed(), made);
}

TEST_F(FolderEntriesTest, AnEmptyFolderHasOnlyItsDots) {
  EXPECT_EQ(listed(), (std::multiset<std::string>{".", ".."}));
}

TEST_F(FolderEntriesTest, OnlyAFolderOpens) {
  put("file");
  FolderEntries entries;
  EXPECT_FALSE(openFolderEntries(entries, (dir_ + "/file").c_str()));
  EXPECT_FALSE(openFolderEntries(entries, (dir_ + "/none").c_str()));
  closeFolderEntries(entries);  // harmless on one that never opened
}

}  // namespace
}  // namespace fenwix
