// The permissions a piece is made with: those a copy of the input made with
// cp would get, the read and write bits of the input less the umask, so
// that a private input never becomes readable by others through its pieces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/process_driver.h"

namespace fenwix::testing {
namespace {

mode_t permissionsOf(const std::string& path) {
  struct stat info = {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Sets the umask of this process, and so of the programs it starts, for as
// long as it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : before_(umask(mask)) {}
  ~Umask() { umask(before_); }

 private:
  mode_t before_;
};

TEST(PiecePermissions, AreTheInputsReadAndWriteBitsLessTheUmask) {
  struct Case {
    mode_t input;
    mode_t mask;
    mode_t piece;
  };
  const Case cases[] = {
      {0600, 022, 0600},   // a private backup stays private
      {0644, 022, 0644},   //
      {0640, 027, 0640},   // readable by the group, as the input
      {0666, 077, 0600},   // the umask still takes its bits away
      {0444, 022, 0444},   // a read-only input, read-only pieces
      {0755, 022, 0644},   // pieces are never programs
      {04750, 022, 0640},  // nor set-user-ID
  };
  for (const Case& c : cases) {
    char trace[64];
    std::snprintf(trace, sizeof trace, "input %04o, umask %03o", c.input,
                  c.mask);
    SCOPED_TRACE(trace);
    TempDir dir;
    dir.write("IN", std::string(1500, 'x'));
    ASSERT_EQ(chmod(dir.file("IN").c_str(), c.input), 0);
    // An old first piece answered Y is made anew the same way.
    dir.write("PART.001", "old");
    ASSERT_EQ(chmod(dir.file("PART.001").c_str(), 0666), 0);
    PipedRun run;
    {
      const Umask mask(c.mask);
      run = runPiped({"IN", "PART", "/S1"}, dir.path(), "y");
    }
    ASSERT_EQ(run.ended.exitCode, 0) << run.err;
    EXPECT_EQ(permissionsOf(dir.file("PART.001")), c.piece);
    EXPECT_EQ(permissionsOf(dir.file("PART.002")), c.piece);
    EXPECT_EQ(dir.read("PART.002"), std::string(500, 'x'));
  }
}

}  // namespace
}  // namespace fenwix::testing
