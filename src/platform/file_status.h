// The status of an open file, as fstat gives it.
#ifndef FENWIX_PLATFORM_FILE_STATUS_H_
#define FENWIX_PLATFORM_FILE_STATUS_H_

#include <sys/stat.h>

namespace fenwix {

// fstat(fd, info): 0, or -1 with errno set.
int openFileStatus(int fd, struct stat* info);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_FILE_STATUS_H_
