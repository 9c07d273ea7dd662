// The names in a folder, read straight from the kernel a few at a time.
#ifndef FENWIX_PLATFORM_FOLDER_ENTRIES_H_
#define FENWIX_PLATFORM_FOLDER_ENTRIES_H_

#include <cstddef>
#include <cstdint>

namespace fenwix {

struct FolderEntries {
  int fd = -1;
  // The entries of the last read, as the kernel lays them out.
  alignas(8) std::uint8_t buffer[2048];
  std::size_t filled = 0;
  std::size_t at = 0;
};

// Opens folder for reading its names; false when it cannot be opened.
bool openFolderEntries(FolderEntries& entries, const char* folder);

// The next name in the folder ("." and ".." among them), or nullptr at the
// end or at a failed read. The name stays valid until the next call.
const char* nextFolderEntry(FolderEntries& entries);

// The descriptor of the open folder, for calls relative to it.
inline int folderDescriptor(const FolderEntries& entries) { return entries.fd; }

void closeFolderEntries(FolderEntries& entries);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_FOLDER_ENTRIES_H_
