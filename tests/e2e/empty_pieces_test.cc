// Empty pieces on real files: a budget of 0 gives an empty output file and
// the run goes on.
#include <gtest/gtest.h>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

TEST(EmptyPieces, ABudgetOfNothingMakesAnEmptyFileAndTheRunGoesOn) {
  TempDir dir;
  dir.write("IN", "a\nb\nc");
  // One byte a piece: each line end at position 1 takes two bytes and
  // leaves the next piece a budget of 0.
  const PipedRun r = runPiped({"IN", "OUT", "/S0.001", "/L"}, dir.path());
  EXPECT_EQ(r.ended.exitCode, 0) << r.err;
  const char* expected[] = {"a\n", "", "b\n", "", "c"};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "OUT.00" + std::to_string(i + 1);
    ASSERT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read(name), expected[i]) << name;
  }
  EXPECT_FALSE(dir.exists("OUT.006"));
}

}  // namespace
}  // namespace fenwix::testing
