// The table of files the run created and left empty, on a real directory:
// what is removed, and what stays.
#include "platform/created_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fenwix {
namespace {

class CreatedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-created-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    removeEmptyCreatedFiles();  // nothing left from another test
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const char* name) const { return dir_ + "/" + name; }
  bool exists(const char* name) const {
    struct stat info;
    return lstat(path(name).c_str(), &info) == 0;
  }
  // Creates the file as the run does, and notes it.
  int create(const char* name) {
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    noteCreatedFile(fd, path(name).c_str());
    return fd;
  }
  void closeNoted(int fd) {
    noteClosingFile(fd);
    close(fd);
  }

 private:
  std::string dir_;
};

TEST_F(CreatedFiles, OnlyTheEmptyOnesTheRunMadeAreRemoved) {
  // Closed empty, closed with bytes, open and empty, open with bytes.
  closeNoted(create("EMPTY"));
  const int full = create("FULL");
  ASSERT_EQ(write(full, "x", 1), 1);
  closeNoted(full);
  const int openEmpty = create("OPEN.EMPTY");
  const int openFull = create("OPEN.FULL");
  ASSERT_EQ(write(openFull, "y", 1), 1);
  // One the run made, which someone then replaced with a file of their own.
  closeNoted(create("REPLACED"));
  close(open(path("NEW").c_str(), O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(rename(path("NEW").c_str(), path("REPLACED").c_str()), 0);
  // One the run never made.
  close(open(path("OTHERS").c_str(), O_WRONLY | O_CREAT, 0644));

  removeEmptyCreatedFiles();
  EXPECT_FALSE(exists("EMPTY"));
  EXPECT_TRUE(exists("FULL"));
  EXPECT_FALSE(exists("OPEN.EMPTY"));
  EXPECT_TRUE(exists("OPEN.FULL"));
  EXPECT_TRUE(exists("REPLACED"));
  EXPECT_TRUE(exists("OTHERS"));
  close(openEmpty);
  close(openFull);
}

// As many empty files as a series written side by side creates ahead.
TEST_F(CreatedFiles, AThousandEmptyFilesAreAllRemoved) {
  for (int n = 0; n < 1000; ++n) {
    closeNoted(create(("P." + std::to_string(n)).c_str()));
  }
  removeEmptyCreatedFiles();
  int left = 0;
  for (int n = 0; n < 1000; ++n) {
    left += exists(("P." + std::to_string(n)).c_str()) ? 1 : 0;
  }
  EXPECT_EQ(left, 0);
  // The table is free again for more.
  closeNoted(create("AFTER"));
  removeEmptyCreatedFiles();
  EXPECT_FALSE(exists("AFTER"));
}

}  // namespace
}  // namespace fenwix
