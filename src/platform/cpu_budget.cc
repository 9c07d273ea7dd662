#include "platform/cpu_budget.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fenwix {

namespace {

constexpr std::size_t pathRoom = 4096;

// A small file read whole into text, zero-terminated; false when there is
// none or it does not fit.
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
    if (got == room - 1) {
      break;
    }
  }
  close(fd);
  text[got] = '\0';
  return got > 0 && got < room - 1;
}

// The path of this process's cgroup under the controller given as it
// appears in /proc/self/cgroup: "" for the unified hierarchy (line
// "0::PATH"), "cpu" for the version 1 CPU controller (which may share its
// line with others, "cpu,cpuacct"). False when there is no such line.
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
      for (char* name = names; wanted != 0 && !match && *name != '\0';) {
        const std::size_t length = std::strcspn(name, ",");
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

// Drops the last step of a cgroup path; false at the root.
bool parentOf(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') {
    return false;
  }
  slash[slash == path ? 1 : 0] = '\0';
  return true;
}

// The tightest limit of the cgroup and each of its parents (a parent's
// limit holds for all below it); 0 when none is set.
int tightestLimit(const char* mount, const char* controllerPath, bool unified) {
  char cgroup[pathRoom];
  if (std::strlen(controllerPath) >= sizeof cgroup) {
    return 0;
  }
  std::strcpy(cgroup, controllerPath);
  int tightest = 0;
  for (;;) {
    char file[pathRoom + 64];
    char text[128];
    const char* sep = cgroup[std::strlen(cgroup) - 1] == '/' ? "" : "/";
    int cpus = 0;
    if (unified) {
      std::strcpy(file, mount);
      std::strcat(file, cgroup);
      std::strcat(file, sep);
      std::strcat(file, "cpu.max");
      if (readSmallFile(file, text, sizeof text)) {
        cpus = cpusOfLimit(text);
      }
    } else {
      char period[64];
      std::strcpy(file, mount);
      std::strcat(file, cgroup);
      std::strcat(file, sep);
      const std::size_t base = std::strlen(file);
      std::strcpy(file + base, "cpu.cfs_quota_us");
      if (readSmallFile(file, text, sizeof text)) {
        std::strcpy(file + base, "cpu.cfs_period_us");
        if (readSmallFile(file, period, sizeof period)) {
          // "QUOTA PERIOD", as the unified file has it.
          text[std::strcspn(text, "\n")] = ' ';
          if (std::strlen(text) + std::strlen(period) < sizeof text) {
            std::strcat(text, period);
            cpus = cpusOfLimit(text);
          }
        }
      }
    }
    if (cpus > 0 && (tightest == 0 || cpus < tightest)) {
      tightest = cpus;
    }
    if (!parentOf(cgroup)) {
      return tightest;
    }
  }
}

int cgroupCpus() {
  char path[pathRoom];
  int limit = 0;
  if (cgroupPath("", path, sizeof path)) {
    limit = tightestLimit("/sys/fs/cgroup", path, true);
    if (limit == 0) {
      // A hybrid system mounts the unified hierarchy here instead.
      limit = tightestLimit("/sys/fs/cgroup/unified", path, true);
    }
  }
  if (limit == 0 && cgroupPath("cpu", path, sizeof path)) {
    limit = tightestLimit("/sys/fs/cgroup/cpu", path, false);
    if (limit == 0) {
      limit = tightestLimit("/sys/fs/cgroup/cpu,cpuacct", path, false);
    }
  }
  return limit;
}

}  // namespace

int cpusOfLimit(const char* text) {
  char* end = nullptr;
  const long long quota = std::strtoll(text, &end, 10);
  if (end == text || quota <= 0) {
    return 0;  // "max", -1 (version 1's "none") or nothing readable
  }
  const char* after = end;
  const long long period = std::strtoll(after, &end, 10);
  if (end == after || period <= 0) {
    return 0;
  }
  const long long cpus = (quota + period - 1) / period;
  return cpus > 4096 ? 4096 : static_cast<int>(cpus);
}

int usableCpus() {
  int cpus = 1;
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    cpus = CPU_COUNT(&mask);
  }
  const int limit = cgroupCpus();
  if (limit > 0 && limit < cpus) {
    cpus = limit;
  }
  return cpus < 1 ? 1 : cpus;
}

}  // namespace fenwix
