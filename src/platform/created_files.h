// The output files this run created that hold no byte yet. A run that ends
// with status 1, or that a signal ends, removes them: an empty first piece
// left by a failed run would only block the corrected one ("already
// exists"). Files with bytes, and files the run did not create, stay.
//
// The table is fixed, so that the signal handlers can read it: every entry
// is complete before it is marked in use, and removing them takes only
// calls that are safe in a handler.
#ifndef FENWIX_PLATFORM_CREATED_FILES_H_
#define FENWIX_PLATFORM_CREATED_FILES_H_

#include <sys/types.h>

namespace fenwix {

// Notes a file just created (open on fd, at path). A table full of empty
// files (over a thousand), or no memory for the path, leaves it unnoted:
// it then stays like any file with bytes.
void noteCreatedFile(int fd, const char* path);

// Before fd is closed: a file that has bytes now is no longer noted.
void noteClosingFile(int fd);

// Removes every noted file that is still the one created (same device and
// inode) and still holds no byte. Safe in a signal handler.
void removeEmptyCreatedFiles();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_CREATED_FILES_H_
