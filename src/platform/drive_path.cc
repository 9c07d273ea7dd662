#include "platform/drive_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace fenwix {

namespace {

// In a shared working directory another user could put an entry of their
// own (a folder anyone may write into, say) in front of this user's: the
// pieces would land where that user can read them. Only entries of this
// user or of root are followed; the entry itself is judged, not what it
// leads to.
bool entryOfThisUserOrRoot(const char* entry) {
  struct stat info;
  return lstat(entry, &info) == 0 &&
         (info.st_uid == geteuid() || info.st_uid == 0);
}

bool leadsToDirectory(const char* entry) {
  struct stat info;
  return entryOfThisUserOrRoot(entry) && stat(entry, &info) == 0 &&
         S_ISDIR(info.st_mode);
}

char upperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerCased(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool driveEntry(char letter, char entry[3]) {
  entry[0] = upperCased(letter);
  entry[1] = ':';
  entry[2] = '\0';
  if (leadsToDirectory(entry)) {
    return true;
  }
  entry[0] = lowerCased(letter);
  return leadsToDirectory(entry);
}

bool systemPath(const char* name, char path[systemPathSize]) {
  std::size_t at = 0;
  const char* rest = name;
  if (name[0] != '\0' && name[1] == ':') {
    char entry[3];
    if (!driveEntry(name[0], entry)) {
      path[0] = '\0';
      return false;
    }
    path[at++] = entry[0];
    path[at++] = ':';
    path[at++] = '/';
    rest = name + 2;
  }
  for (; *rest != '\0' && at + 1 < systemPathSize; ++rest) {
    path[at++] = *rest == '\\' ? '/' : *rest;
  }
  path[at] = '\0';
  return true;
}

void directoryOf(const char* path, char directory[systemPathSize]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
    return;
  }
  const auto length = static_cast<std::size_t>(slash - path);
  if (length == 0) {
    std::strcpy(directory, "/");
    return;
  }
  std::memcpy(directory, path, length);
  directory[length] = '\0';
}

}  // namespace fenwix
