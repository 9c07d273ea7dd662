#include "platform/drive_path.h"

#include <sys/stat.h>

#include <cstring>

namespace fenwix {

namespace {

bool leadsToDirectory(const char* entry) {
  struct stat info;
  return stat(entry, &info) == 0 && S_ISDIR(info.st_mode);
}

char upperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lowerCased(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void driveEntry(char letter, char entry[3]) {
  entry[0] = upperCased(letter);
  entry[1] = ':';
  entry[2] = '\0';
  if (leadsToDirectory(entry)) {
    return;
  }
  entry[0] = lowerCased(letter);
  if (leadsToDirectory(entry)) {
    return;
  }
  entry[0] = upperCased(letter);
}

void systemPath(const char* name, char path[systemPathSize]) {
  std::size_t at = 0;
  const char* rest = name;
  if (name[0] != '\0' && name[1] == ':') {
    char entry[3];
    driveEntry(name[0], entry);
    path[at++] = entry[0];
    path[at++] = ':';
    path[at++] = '/';
    rest = name + 2;
  }
  for (; *rest != '\0' && at + 1 < systemPathSize; ++rest) {
    path[at++] = *rest == '\\' ? '/' : *rest;
  }
  path[at] = '\0';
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
