// The Linux platform's move of a pipe into a file inside the kernel: whole
// counts, the end of the stream, a refusing output that loses no byte, and
// a full output that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/posix_platform.h"

namespace fenwix {
namespace {

std::string someBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>((i * 13 + i / 4096) & 0xFF);
  }
  return bytes;
}

class StreamMovesPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenwix-stream-moves-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (writer_.joinable()) {
      writer_.join();
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The input: a pipe whose writer puts bytes in and closes it.
  FileHandle pipeInput(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    writer_ = std::thread([ends, bytes] {
      std::size_t put = 0;
      while (put < bytes.size()) {
        const ssize_t done =
            write(ends[1], bytes.data() + put, bytes.size() - put);
        if (done <= 0) {
          break;
        }
        put += static_cast<std::size_t>(done);
      }
      close(ends[1]);
    });
    const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
    const FileHandle input = os_.openInputFile(name.c_str());
    close(ends[0]);
    EXPECT_TRUE(os_.isStream(input));
    return input;
  }

  std::string fileBytes(const std::string& path) {
    std::string all;
    const int fd = open(path.c_str(), O_RDONLY);
    char chunk[65536];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
      all.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return all;
  }

  PosixPlatform os_;
  std::string dir_;
  std::thread writer_;
};

TEST_F(StreamMovesPlatform, MovesWholeCountsAndStopsAtTheEndOfTheStream) {
  const std::string bytes = someBytes(3 * 1048576 + 777);
  const FileHandle input = pipeInput(bytes);
  const std::string path = dir_ + "/OUT";
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(out, 0);
  // More than the pipes hold, then past the end.
  const Platform::StreamMoved first = os_.moveStream(input, out, 2 * 1048576);
  EXPECT_EQ(first.end, Platform::StreamMoveEnd::whole);
  EXPECT_EQ(first.bytes, 2 * 1048576);
  const Platform::StreamMoved last = os_.moveStream(input, out, 2 * 1048576);
  EXPECT_EQ(last.end, Platform::StreamMoveEnd::streamEnded);
  EXPECT_EQ(last.bytes, 1048576 + 777);
  close(out);
  EXPECT_TRUE(fileBytes(path) == bytes);
  os_.closeFile(input);
}

// An output opened for appending takes no spliced bytes: whatever was
// taken from the stream is in it all the same, the rest is read as usual,
// and the platform refuses from then on.
TEST_F(StreamMovesPlatform, ARefusingOutputLosesNoByte) {
  const std::string bytes = someBytes(400000);
  const FileHandle input = pipeInput(bytes);
  const std::string path = dir_ + "/OUT";
  const int out =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0644);
  ASSERT_GE(out, 0);
  const Platform::StreamMoved refused = os_.moveStream(input, out, 300000);
  EXPECT_EQ(refused.end, Platform::StreamMoveEnd::refused);
  // Taken into the program's pipe before the output refused them: they
  // went in by plain writes.
  EXPECT_GT(refused.bytes, 0);
  EXPECT_LE(refused.bytes, 300000);
  std::string rest(bytes.size(), '\0');
  const std::int64_t got = os_.readFile(input, rest.data(), rest.size());
  ASSERT_GE(got, 0);
  rest.resize(static_cast<std::size_t>(got));
  const std::string moved = fileBytes(path);
  EXPECT_EQ(static_cast<std::int64_t>(moved.size()), refused.bytes);
  EXPECT_TRUE(moved + rest == bytes);
  const Platform::StreamMoved again = os_.moveStream(input, out, 1000);
  EXPECT_EQ(again.end, Platform::StreamMoveEnd::refused);
  EXPECT_EQ(again.bytes, 0);
  close(out);
  os_.closeFile(input);
}

TEST_F(StreamMovesPlatform, AFullOutputIsAFailedWriteWithItsReason) {
  const FileHandle input = pipeInput(someBytes(200000));
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Platform::StreamMoved moved = os_.moveStream(input, full, 100000);
  EXPECT_EQ(moved.end, Platform::StreamMoveEnd::writeFailed);
  EXPECT_EQ(moved.bytes, 0);
  ASSERT_NE(os_.failureReason(), nullptr);
  EXPECT_STREQ(os_.failureReason(), "No space left on device");
  close(full);
  os_.closeFile(input);
}

}  // namespace
}  // namespace fenwix
