#include "platform/created_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace fenwix {

namespace {

// Empty files at once: the current piece, pieces a full disk left empty
// before the next disk came, and every piece of a series created ahead to
// be written side by side (at most 999).
constexpr int tableSize = 1024;

struct CreatedFile {
  // Written last when an entry is made, first when it is dropped.
  volatile sig_atomic_t inUse = 0;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  // A copy of the path, made when the entry is: a handler only reads it.
  char* path = nullptr;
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

// Only ever called on the run's own thread, which is the one the signals
// that end the run are taken on: a handler runs between two of its steps,
// never beside them.
void drop(CreatedFile& entry) {
  entry.inUse = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::free(entry.path);
  entry.path = nullptr;
}

}  // namespace

void noteCreatedFile(int fd, const char* path) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    return;
  }
  for (CreatedFile& entry : table) {
    if (entry.inUse == 0) {
      // What a removal at a signal or exit left of the entry before.
      std::free(entry.path);
      const std::size_t size = std::strlen(path) + 1;
      entry.path = static_cast<char*>(std::malloc(size));
      if (entry.path == nullptr) {
        return;
      }
      std::memcpy(entry.path, path, size);
      entry.fd = fd;
      entry.device = info.st_dev;
      entry.inode = info.st_ino;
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
    drop(*entry);
    return;
  }
  // An empty one stays noted by its name; the number goes to other files.
  entry->fd = -1;
}

void removeEmptyCreatedFiles() {
  for (CreatedFile& entry : table) {
    if (entry.inUse == 0) {
      continue;
    }
    // lstat and unlink are safe in a signal handler. The copy of the path
    // is not given back here: the program is ending.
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
