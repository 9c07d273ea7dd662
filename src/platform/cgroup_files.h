// Reading the control files of this process's cgroups, under either
// hierarchy: where they are and what a small one holds.
#ifndef FENWIX_PLATFORM_CGROUP_FILES_H_
#define FENWIX_PLATFORM_CGROUP_FILES_H_

#include <cstddef>

namespace fenwix {

inline constexpr std::size_t cgroupPathRoom = 4096;

// A small file read whole into text, zero-terminated; false when there is
// none or it does not fit.
bool readSmallFile(const char* path, char* text, std::size_t room);

// The path of this process's cgroup under the controller given as it
// appears in /proc/self/cgroup: "" for the unified hierarchy (line
// "0::PATH"), "cpu" for the version 1 CPU controller (which may share its
// line with others, "cpu,cpuacct"). False when there is no such line.
bool cgroupPath(const char* controller, char* path, std::size_t room);

// A whole number as a control file writes it: after any white space, an
// optional sign, then decimal digits, held at the most or least a long
// long holds. Gives the end of the digits, or text itself where there are
// none (as strtoll does, which would bring the C library's locale tables
// into the run for a few digits).
const char* readControlNumber(const char* text, long long& value);

// The length of text up to its first stop character or its end.
std::size_t lengthBefore(const char* text, char stop);

// Drops the last step of a cgroup path; false at the root.
bool parentOf(char* path);

// Reads the control file named file of the cgroup at path under the
// hierarchy mounted at mount; false when there is none.
bool readCgroupFile(const char* mount, const char* path, const char* file,
                    char* text, std::size_t room);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_CGROUP_FILES_H_
