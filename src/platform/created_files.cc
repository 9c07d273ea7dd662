#include "platform/created_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/drive_path.h"

namespace fenwix {

namespace {

// Empty files at once: the current piece, and pieces a full disk left
// empty before the next disk came.
constexpr int tableSize = 32;

struct CreatedFile {
  // Written last when an entry is made, first when it is dropped.
  volatile sig_atomic_t inUse = 0;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char path[systemPathSize] = {};
};

CreatedFile table[tableSize];

CreatedFile* entryOf(int fd) {
  for (CreatedFile& entry : table) {
    if (entry.inUse != 0 && entry.fd == fd) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

void noteCreatedFile(int fd, const char* path) {
  struct stat info;
  const std::size_t length = std::strlen(path);
  if (length >= systemPathSize || fstat(fd, &info) != 0) {
    return;
  }
  for (CreatedFile& entry : table) {
    if (entry.inUse == 0) {
      entry.fd = fd;
      entry.device = info.st_dev;
      entry.inode = info.st_ino;
      std::memcpy(entry.path, path, length + 1);
      // A handler that runs between these lines sees no half-made entry.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      entry.inUse = 1;
      return;
    }
  }
}

void noteClosingFile(int fd) {
  CreatedFile* entry = entryOf(fd);
  if (entry == nullptr) {
    return;
  }
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    entry->inUse = 0;
  }
  // An empty one stays noted by its name; the number goes to other files.
  entry->fd = -1;
}

void removeEmptyCreatedFiles() {
  for (CreatedFile& entry : table) {
    if (entry.inUse == 0) {
      continue;
    }
    // lstat and unlink are safe in a signal handler.
    struct stat info;
    if (lstat(entry.path, &info) == 0 && info.st_dev == entry.device &&
        info.st_ino == entry.inode && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
      unlink(entry.path);
    }
    entry.inUse = 0;
  }
}

}  // namespace fenwix
