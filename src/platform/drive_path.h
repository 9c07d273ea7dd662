// How the program's names map onto Linux paths: a name whose second
// character is ':' begins with a drive, and drive X is the directory that
// the entry "X:" in the working directory leads to. Backslashes are
// directory separators.
#ifndef FENWIX_PLATFORM_DRIVE_PATH_H_
#define FENWIX_PLATFORM_DRIVE_PATH_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace fenwix {

// The longest name, the '/' put after a drive's colon, and the zero byte.
inline constexpr std::size_t systemPathSize = longestName + 2;

// The entry of a drive letter in the working directory: "X:" when it leads
// to a directory, else "x:" when that does, else "X:". Letters are A to Z.
void driveEntry(char letter, char entry[3]);

// The Linux path for a name as typed. Names are at most longestName
// characters, so the path always fits.
void systemPath(const char* name, char path[systemPathSize]);

// The directory holding the file of a path ("." for a bare name).
void directoryOf(const char* path, char directory[systemPathSize]);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_DRIVE_PATH_H_
