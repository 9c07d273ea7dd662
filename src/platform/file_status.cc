#include "platform/file_status.h"

#include <fcntl.h>

namespace fenwix {

namespace {

// The kernel reads the first byte of the empty name it is given. The C
// library's fstat passes one of its own, which lies in a part of the
// library no other call of a run touches: mapping it for that one byte
// cost every run 64 KiB of resident memory. This one lies with the
// program's other constants.
constexpr char noName[] = "";

}  // namespace

int openFileStatus(int fd, struct stat* info) {
  return fstatat(fd, noName, info, AT_EMPTY_PATH);
}

}  // namespace fenwix
