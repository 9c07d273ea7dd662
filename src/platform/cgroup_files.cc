/*
 * Reads small control files into the caller's buffers and takes their text apart without
 * allocating. cgroupPath finds the process's path in /proc/self/cgroup, readCgroupFile joins such
 * a path to a mount and a file name, and parentOf shortens it to the next level up.
 * readControlNumber and lengthBefore work on text already read.
 */
#include "platform/cgroup_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace fenwix {

bool readSmallFile(const char* path, char* text, std::size_t room) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::size_t got = 0;
  for (;;) {
    const ssize_t done = read(fd, text + got, room - 1 - got);
    if (done <= 0) {
      break;
    }
    got += static_cast<std::size_t>(done);
    // A full buffer may have cut the file short, so it counts as not fitting: with room for 64, at
    // most 62 bytes are accepted.
    if (got == room - 1) {
      break;
    }
  }
  close(fd);
  text[got] = '\0';
  return got > 0 && got < room - 1;
}

const char* readControlNumber(const char* text, long long& value) {
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) {
    ++at;
  }
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') {
    ++at;
  }
  const char* digits = at;
  // Counted below zero, where the least long long fits.
  long long below = 0;
  bool held = false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const int digit = *at - '0';
    // Tested before multiplying, since signed overflow is undefined. From -922337203685477580 a
    // digit 8 still gives LLONG_MIN, while a 9 sets held; the loop goes on so that the remaining
    // digits are passed.
    if (below < (LLONG_MIN + digit) / 10) {
      held = true;
    } else {
      below = below * 10 - digit;
    }
  }
  if (at == digits) {
    value = 0;
    return text;
  }
  if (negative) {
    value = held ? LLONG_MIN : below;
  } else {
    // LLONG_MIN has no positive counterpart, so it becomes LLONG_MAX too.
    value = held || below == LLONG_MIN ? LLONG_MAX : -below;
  }
  return at;
}

std::size_t lengthBefore(const char* text, char stop) {
  std::size_t length = 0;
  while (text[length] != '\0' && text[length] != stop) {
    ++length;
  }
  return length;
}

bool cgroupPath(const char* controller, char* path, std::size_t room) {
  char table[8192];
  if (!readSmallFile("/proc/self/cgroup", table, sizeof table)) {
    return false;
  }
  const std::size_t wanted = std::strlen(controller);
  for (char* line = table; *line != '\0';) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) {
      *end = '\0';
    }
    char* names = std::strchr(line, ':');
    char* rest = names == nullptr ? nullptr : std::strchr(names + 1, ':');
    if (rest != nullptr) {
      *rest = '\0';
      ++names;
      bool match = wanted == 0 && *names == '\0';
      // Whole names are compared: "cpu" matches the first name of "cpu,cpuacct" but never
      // "cpuacct".
      for (char* name = names; wanted != 0 && !match && *name != '\0';) {
        const std::size_t length = lengthBefore(name, ',');
        match = length == wanted && std::strncmp(name, controller, wanted) == 0;
        name += length + (name[length] == ',' ? 1 : 0);
      }
      if (match && std::strlen(rest + 1) < room) {
        std::strcpy(path, rest + 1);
        return true;
      }
    }
    if (end == nullptr) {
      break;
    }
    line = end + 1;
  }
  return false;
}

bool parentOf(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') {
    return false;
  }
  // A leading slash is kept: "/a/b" becomes "/a", then "/", where the next call returns false.
  slash[slash == path ? 1 : 0] = '\0';
  return true;
}

bool readCgroupFile(const char* mount, const char* path, const char* file,
                    char* text, std::size_t room) {
  char name[cgroupPathRoom + 128];
  const std::size_t length = std::strlen(path);
  // The root's path is "/" and needs no separator of its own.
  const char* sep = length > 0 && path[length - 1] == '/' ? "" : "/";
  // The 2 leaves room for the separator and the zero byte.
  if (std::strlen(mount) + length + std::strlen(file) + 2 > sizeof name) {
    return false;
  }
  std::strcpy(name, mount);
  std::strcat(name, path);
  std::strcat(name, sep);
  std::strcat(name, file);
  return readSmallFile(name, text, room);
}

}  // namespace fenwix
