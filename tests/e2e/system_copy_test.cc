// Real files split by the real binary, whose whole blocks go through the
// kernel's copy: the pieces must be GNU split's pieces of the same size,
// byte for byte, for inputs and sizes around multiples of the 31744-byte
// block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

// Checks for an implementation that accepts --version, not merely for a command named split.
bool haveGnuSplit() {
  return std::system("split --version >/dev/null 2>&1") == 0;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string randomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

TEST(SystemCopy, PiecesEqualGnuSplitAroundBlockMultiples) {
  if (!haveGnuSplit()) {
    GTEST_SKIP() << "GNU split is not installed (coreutils)";
  }
  const std::size_t block = 31744;
  const std::size_t lengths[] = {100 * block - 1, 100 * block, 100 * block + 1,
                                 5 * 1048576 + 7};
  // In thousands of bytes: 31 and 32 fall either side of one block (31000 and 32000 against
  // 31744), 63 and 64 either side of two. 3175 exceeds the three lengths near 100 blocks, so those
  // give a single piece.
  const int sizesK[] = {31, 32, 63, 64, 1000, 3175};
  std::uint32_t seed = 1;
  for (const std::size_t length : lengths) {
    const std::string input = randomBytes(length, seed++);
    for (const int k : sizesK) {
      // A fresh directory for each pair, since pieces left by another size would upset the checks
      // for missing and extra files.
      TempDir dir;
      dir.write("IN", input);
      const std::string what =
          std::to_string(length) + " bytes, /S" + std::to_string(k);
      const PipedRun run =
          runPiped({"IN", "OUT", "/S" + std::to_string(k), "/X"}, dir.path());
      ASSERT_EQ(run.ended.exitCode, 0) << what << "\n" << run.err;
      const std::string command = "cd '" + dir.path() + "' && split -b " +
                                  std::to_string(k * 1000) + " -d -a 3 IN GNU.";
      ASSERT_EQ(std::system(command.c_str()), 0) << what;
      // Rounds up, so a partial last piece counts: 3174401 bytes at 1000000 each give 4.
      const std::size_t pieces = (length + k * 1000 - 1) / (k * 1000);
      for (std::size_t n = 0; n < pieces; ++n) {
        char ours[32];
        char theirs[32];
        // The program numbers its pieces from 001, GNU split from 000, hence the shift by one.
        std::snprintf(ours, sizeof ours, "OUT.%03zu", n + 1);
        std::snprintf(theirs, sizeof theirs, "GNU.%03zu", n);
        ASSERT_TRUE(dir.exists(ours)) << what << ": " << ours << " missing";
        // Compared inside ASSERT_TRUE so that a mismatch does not print the binary contents.
        ASSERT_TRUE(dir.read(ours) == dir.read(theirs))
            << what << ": " << ours << " differs from GNU split's " << theirs;
      }
      char next[32];
      std::snprintf(next, sizeof next, "OUT.%03zu", pieces + 1);
      EXPECT_FALSE(dir.exists(next)) << what << ": one piece too many";
    }
  }
}

}  // namespace
}  // namespace fenwix::testing
