#include "platform/cpu_budget.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/cgroup_files.h"

namespace fenwix {

namespace {

// The tightest limit of the cgroup and each of its parents (a parent's
// limit holds for all below it); 0 when none is set.
int tightestLimit(const char* mount, const char* controllerPath, bool unified) {
  char cgroup[cgroupPathRoom];
  if (std::strlen(controllerPath) >= sizeof cgroup) {
    return 0;
  }
  std::strcpy(cgroup, controllerPath);
  int tightest = 0;
  for (;;) {
    char text[128];
    int cpus = 0;
    if (unified) {
      if (readCgroupFile(mount, cgroup, "cpu.max", text, sizeof text)) {
        cpus = cpusOfLimit(text);
      }
    } else {
      char period[64];
      if (readCgroupFile(mount, cgroup, "cpu.cfs_quota_us", text,
                         sizeof text) &&
          readCgroupFile(mount, cgroup, "cpu.cfs_period_us", period,
                         sizeof period)) {
        // "QUOTA PERIOD", as the unified file has it.
        text[lengthBefore(text, '\n')] = ' ';
        if (std::strlen(text) + std::strlen(period) < sizeof text) {
          std::strcat(text, period);
          cpus = cpusOfLimit(text);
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
  char path[cgroupPathRoom];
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
  long long quota = 0;
  const char* after = readControlNumber(text, quota);
  if (after == text || quota <= 0) {
    return 0;  // "max", -1 (version 1's "none") or nothing readable
  }
  long long period = 0;
  if (readControlNumber(after, period) == after || period <= 0) {
    return 0;
  }
  const long long cpus = (quota + period - 1) / period;
  return cpus > 4096 ? 4096 : static_cast<int>(cpus);
}

int usableCpus() {
  int cpus = 1;
  // Asked of the kernel itself, which fills only the bytes of its own
  // mask: the C library's call clears the rest with its widest memset,
  // whose code no other call of a run needs.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (syscall(SYS_sched_getaffinity, 0, sizeof mask, &mask) > 0) {
    cpus = CPU_COUNT(&mask);
  }
  const int limit = cgroupCpus();
  if (limit > 0 && limit < cpus) {
    cpus = limit;
  }
  return cpus < 1 ? 1 : cpus;
}

}  // namespace fenwix
