#include "platform/folder_entries.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace fenwix {

namespace {

// The fixed part of each entry getdents64 gives: inode, offset, length of
// the record, type; the name follows, ended by a zero byte.
constexpr std::size_t recordLengthAt = 16;
constexpr std::size_t nameAt = 19;

}  // namespace

// Not opendir: its stream takes 32 KiB of the heap, and it asks the status
// of the folder with an empty name of the C library's, a part of the
// library no other call of a run touches. A run lists two folders at most
// (its output folder and its open descriptors), a few entries each.
bool openFolderEntries(FolderEntries& entries, const char* folder) {
  entries.fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  entries.filled = 0;
  entries.at = 0;
  return entries.fd >= 0;
}

const char* nextFolderEntry(FolderEntries& entries) {
  if (entries.at >= entries.filled) {
    const long got = syscall(SYS_getdents64, entries.fd, entries.buffer,
                             sizeof entries.buffer);
    if (got <= 0) {
      return nullptr;
    }
    entries.filled = static_cast<std::size_t>(got);
    entries.at = 0;
  }
  const std::uint8_t* record = entries.buffer + entries.at;
  unsigned short length = 0;
  std::memcpy(&length, record + recordLengthAt, sizeof length);
  entries.at += length;
  return reinterpret_cast<const char*>(record + nameAt);
}

void closeFolderEntries(FolderEntries& entries) {
  if (entries.fd >= 0) {
    close(entries.fd);
  }
  entries.fd = -1;
}

}  // namespace fenwix
