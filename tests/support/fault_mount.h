// The tests' own FUSE filesystem (tests/fuse/fault_fs.c), mounted for one
// test: read errors, a full disk, failing closes and slow reads on demand.
#ifndef FENWIX_TESTS_SUPPORT_FAULT_MOUNT_H_
#define FENWIX_TESTS_SUPPORT_FAULT_MOUNT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/process_driver.h"

namespace fenwix::testing {

inline bool faultMountHas(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// One mounted fault filesystem, unmounted at the end of the test. Empty
// skipReason() means it is there.
class FaultMount {
 public:
  explicit FaultMount(const std::vector<std::string>& options) {
#ifndef FENWIX_FAULT_FS
    (void)options;
    skip_ = "libfuse3 was not found when building, so there is no fault_fs";
#else
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_ = "no usable /dev/fuse";
      return;
    }
    dir_ = std::make_unique<TempDir>();
    path_ = dir_->path();
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<std::string> args{FENWIX_FAULT_FS, path_, "-f"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Until the filesystem serves its files, or its process has given up.
    bool gaveUp = false;
    mounted_ = waitUntil([&] {
                 gaveUp = waitpid(pid_, nullptr, WNOHANG) == pid_;
                 return gaveUp || faultMountHas(path_ + "/stats");
               }) &&
               !gaveUp;
    if (mounted_) {
      return;
    }
    if (gaveUp) {
      pid_ = -1;
    } else {
      kill(pid_, SIGTERM);  // or the end of the test would wait for it
    }
    skip_ = "fault_fs could not be mounted (FUSE not permitted here?)";
#endif
  }

  ~FaultMount() {
    if (mounted_) {
      const std::string command = "fusermount3 -u '" + path_ +
                                  "' 2>/dev/null"
                                  " || umount -l '" +
                                  path_ + "'";
      if (std::system(command.c_str()) != 0) {
        kill(pid_, SIGTERM);
      }
    }
    if (pid_ > 0) {
      waitpid(pid_, nullptr, 0);
    }
  }

  const std::string& skipReason() const { return skip_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Calls of copy_file_range the filesystem has served.
  int copyCalls() const {
    std::ifstream s(file("stats"));
    std::string word;
    int calls = -1;
    s >> word >> calls;
    return calls;
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::string path_;
  std::string skip_;
  pid_t pid_ = -1;
  bool mounted_ = false;
};

// Names on the command line are relative, since a leading '/' begins an
// option: the mount is reached as "fs" in the working directory.
inline void linkInto(const FaultMount& fs, const TempDir& cwd) {
  ASSERT_EQ(symlink(fs.path().c_str(), cwd.file("fs").c_str()), 0);
}

#define SKIP_UNLESS_MOUNTED(mount)        \
  if (!(mount).skipReason().empty()) {    \
    GTEST_SKIP() << (mount).skipReason(); \
  }

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_FAULT_MOUNT_H_
