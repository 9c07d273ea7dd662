// How many CPUs this process may keep busy at once: those of its affinity
// mask (so taskset and cpusets are obeyed), fewer where a cgroup CPU limit
// allows less.
#ifndef FENWIX_PLATFORM_CPU_BUDGET_H_
#define FENWIX_PLATFORM_CPU_BUDGET_H_

namespace fenwix {

// At least 1.
int usableCpus();

// The CPUs a cgroup limit of "quota period" allows (quota over period,
// rounded up), or 0 for no limit ("max", or a text that is not a limit).
int cpusOfLimit(const char* text);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_CPU_BUDGET_H_
