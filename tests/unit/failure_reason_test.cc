// The reason the real platform gives for a file call that failed: the
// system's own, kept from the call that failed, never one of a later call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix_platform.h"

namespace fenwix {
namespace {

// A fresh working directory for each test, left again at its end.
class FailureReason : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-reasons-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(close(creat("IN", 0644)), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(before_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The reason now, "none" for none.
  std::string reason() {
    const char* text = os.failureReason();
    return text != nullptr ? text : "none";
  }

  PosixPlatform os;

 private:
  std::string dir_;
  char before_[4096] = {};
};

TEST_F(FailureReason, IsTheSystemsForEachCallThatFailed) {
  EXPECT_EQ(reason(), "none") << "nothing failed yet";

  EXPECT_EQ(os.openInputFile("nosuch.log"), noFile);
  EXPECT_EQ(reason(), "No such file or directory");
  EXPECT_EQ(os.openInputFile("folder"), noFile);
  EXPECT_EQ(reason(), "Is a directory");

  EXPECT_EQ(os.createOutputFile("IN"), noFile);
  EXPECT_EQ(reason(), "File exists");
  EXPECT_EQ(os.createOutputFile("nodir/PART.001"), noFile);
  EXPECT_EQ(reason(), "No such file or directory");

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(os.writeFile(full, "x", 1), -1);
  EXPECT_EQ(reason(), "No space left on device");
  close(full);

  const int folder = open("folder", O_RDONLY);
  char block[16];
  EXPECT_EQ(os.readFile(folder, block, sizeof block), -1);
  EXPECT_EQ(reason(), "Is a directory");
  close(folder);

  EXPECT_FALSE(os.closeFile(1000));
  EXPECT_EQ(reason(), "Bad file descriptor");

  EXPECT_FALSE(os.deleteFile("folder"));
  EXPECT_EQ(reason(), "Is a directory");

  EXPECT_FALSE(os.flushToMedium(1000, "PART.001"));
  EXPECT_EQ(reason(), "Bad file descriptor");

  // The folder of a piece gone before the piece could take its name.
  ASSERT_EQ(mkdir("out", 0755), 0);
  const FileHandle piece = os.createOutputFile("out\\PART.001");
  ASSERT_NE(piece, noFile);
  ASSERT_EQ(std::system("rm -rf out"), 0);
  EXPECT_FALSE(os.closeFile(piece));
  EXPECT_EQ(reason(), "No such file or directory");
}

TEST_F(FailureReason, IsNoneWhenNoSystemCallFailed) {
  // Something failed before, so a reason left over would show.
  EXPECT_EQ(os.openInputFile("nosuch.log"), noFile);
  ASSERT_EQ(reason(), "No such file or directory");
  // A drive that does not exist, and a write with no file: refused
  // without asking the system.
  EXPECT_EQ(os.createOutputFile("Q:PART.001"), noFile);
  EXPECT_EQ(reason(), "none");
  EXPECT_EQ(os.openInputFile("nosuch.log"), noFile);
  EXPECT_EQ(os.openInputFile("Q:IN"), noFile);
  EXPECT_EQ(reason(), "none");
  EXPECT_EQ(os.openInputFile("nosuch.log"), noFile);
  EXPECT_EQ(os.writeFile(noFile, "x", 1), -1);
  EXPECT_EQ(reason(), "none");
}

TEST_F(FailureReason, StaysAsTheFailedCallLeftIt) {
  EXPECT_EQ(os.createOutputFile("nodir/PART.001"), noFile);
  // Later calls that succeed, and whatever they leave in errno, do not
  // change it.
  errno = EACCES;
  const FileHandle input = os.openInputFile("IN");
  ASSERT_NE(input, noFile);
  char block[16];
  EXPECT_EQ(os.readFile(input, block, sizeof block), 0);
  EXPECT_FALSE(os.fileExists("nodir/PART.001"));  // an lstat that fails
  EXPECT_EQ(os.seekToEnd(1000), -1);
  const FileHandle piece = os.createOutputFile("PART.001");
  ASSERT_NE(piece, noFile);
  EXPECT_EQ(os.writeFile(piece, "x", 1), 1);
  EXPECT_TRUE(os.closeFile(piece));
  EXPECT_TRUE(os.closeFile(input));
  EXPECT_EQ(reason(), "No such file or directory");
}

}  // namespace
}  // namespace fenwix
