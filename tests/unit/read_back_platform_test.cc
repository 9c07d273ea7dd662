// What the Linux platform gives a worker that hashes the piece it writes:
// a second handle that reads the piece while it is still unnamed, and, for
// a copy bound by the hash, a worker per piece and CPU past the cap of a
// plain copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/cpu_budget.h"
#include "platform/posix_platform.h"

namespace fenwix {
namespace {

class ReadBackPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-read-back-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(before_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  PosixPlatform os;
  std::string dir_;
  char before_[4096] = {};
};

TEST_F(ReadBackPlatform, ASecondHandleReadsThePieceBeforeItHasItsName) {
  const FileHandle piece = os.createOutputFile("PART.001");
  ASSERT_NE(piece, noFile);
  const std::string bytes = "the bytes on disk\n";
  ASSERT_EQ(os.writeAt(piece, bytes.data(), bytes.size(), 0),
            static_cast<std::int64_t>(bytes.size()));
  const FileHandle reader = os.reopenToReadBack(piece);
  ASSERT_NE(reader, noFile);
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(os.readAt(reader, back.data(), back.size(), 0),
            static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(back, bytes);
  os.closeReadBack(reader);
  EXPECT_TRUE(os.closeFile(piece));
  struct stat info;
  EXPECT_EQ(stat("PART.001", &info), 0);
  EXPECT_EQ(os.reopenToReadBack(noFile), noFile);
}

TEST_F(ReadBackPlatform, AHashingCopyTakesAWorkerPerPieceAndCpu) {
  const int fd = open("IN", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
  close(fd);
  const FileHandle input = os.openInputFile("IN");
  const FileHandle output = os.createOutputFile("PART.001");
  ASSERT_NE(input, noFile);
  ASSERT_NE(output, noFile);
  const int plain = os.sideBySideWorkers(input, output, 64 << 20, 40, false);
  const int hashing = os.sideBySideWorkers(input, output, 64 << 20, 40, true);
  if (plain < 2) {
    GTEST_SKIP() << "nothing goes side by side here";
  }
  EXPECT_LE(plain, 8);
  EXPECT_GE(hashing, plain);
  EXPECT_LE(hashing, usableCpus());
  if (usableCpus() > 8) {
    EXPECT_GT(hashing, 8);
  }
  EXPECT_LE(os.sideBySideWorkers(input, output, 64 << 20, 3, true), 3);
  os.closeFile(input);
  os.closeFile(output);
}

}  // namespace
}  // namespace fenwix
