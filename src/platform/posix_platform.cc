#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/drive_path.h"
#include "platform/terminal.h"

namespace fenwix {

namespace {

void writeAll(int fd, const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, text, count);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;  // a closed pipe or the like: the split goes on
    }
    text += done;
    count -= static_cast<std::size_t>(done);
  }
}

// Errors that mean a flush has nothing to do on this filesystem.
bool flushNotSupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == ENOSYS ||
         error == EROFS;
}

}  // namespace

PosixPlatform::PosixPlatform() {
  startTerminal();
  outputIsTerminal_ = isatty(STDOUT_FILENO) != 0;
}

std::uint8_t PosixPlatform::readKey() {
  // Everything is written straight through, so the prompt is already out.
  return readTerminalKey();
}

void PosixPlatform::writeOut(const char* text, std::size_t count) {
  writeAll(STDOUT_FILENO, text, count);
}

void PosixPlatform::writeErr(const char* text, std::size_t count) {
  writeAll(STDERR_FILENO, text, count);
}

void PosixPlatform::clearPromptRow() {
  if (outputIsTerminal_) {
    writeOut("\r\x1b[K", 4);
  } else {
    // A log gets a line end instead of control codes.
    writeOut("\n", 1);
  }
}

FileHandle PosixPlatform::openInputFile(const char* name) {
  char path[systemPathSize];
  systemPath(name, path);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return noFile;
  }
  // Only something whose length can be measured can be planned.
  struct stat info;
  if (fstat(fd, &info) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) ||
      lseek(fd, 0, SEEK_END) < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return noFile;
  }
  return fd;
}

FileHandle PosixPlatform::createOutputFile(const char* name) {
  char path[systemPathSize];
  systemPath(name, path);
  // O_EXCL: a file that appeared since the existence test is never
  // overwritten, and a symbolic link is never followed.
  const int fd =
      open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? noFile : fd;
}

bool PosixPlatform::fileExists(const char* name) {
  char path[systemPathSize];
  systemPath(name, path);
  struct stat info;
  return lstat(path, &info) == 0;
}

bool PosixPlatform::deleteFile(const char* name) {
  char path[systemPathSize];
  systemPath(name, path);
  return unlink(path) == 0;
}

std::int64_t PosixPlatform::readFile(FileHandle file, void* into,
                                     std::size_t count) {
  // Filled as far as the input goes, so a short count means its end.
  auto* at = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t done = read(file, at + got, count - got);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0) {
      return -1;
    }
    if (done == 0) {
      break;
    }
    got += static_cast<std::size_t>(done);
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t PosixPlatform::writeFile(FileHandle file, const void* from,
                                      std::size_t count) {
  if (file == noFile) {
    return -1;
  }
  const auto* at = static_cast<const char*>(from);
  std::size_t put = 0;
  // Nothing to write is a write done: a disk without free space gets an
  // empty piece, and the copy moves on to the next disk.
  while (put < count) {
    const ssize_t done = write(file, at + put, count - put);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return put > 0 ? static_cast<std::int64_t>(put) : -1;
    }
    put += static_cast<std::size_t>(done);
  }
  return static_cast<std::int64_t>(put);
}

std::int64_t PosixPlatform::seekToEnd(FileHandle file) {
  return lseek(file, 0, SEEK_END);
}

bool PosixPlatform::seekToStart(FileHandle file) {
  return lseek(file, 0, SEEK_SET) == 0;
}

bool PosixPlatform::closeFile(FileHandle file) {
  if (file == noFile) {
    return true;
  }
  // Not retried on EINTR: the descriptor is gone either way.
  return close(file) == 0;
}

bool PosixPlatform::flushToMedium(FileHandle file, const char* name) {
  if (fsync(file) != 0 && !flushNotSupported(errno)) {
    return false;
  }
  char path[systemPathSize];
  char directory[systemPathSize];
  systemPath(name, path);
  directoryOf(path, directory);
  const int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return false;
  }
  const bool flushed = fsync(dir) == 0 || flushNotSupported(errno);
  close(dir);
  return flushed;
}

std::int64_t PosixPlatform::copyRange(FileHandle from, FileHandle to,
                                      std::size_t count) {
  if (!copyRangeWorks_ || to == noFile) {
    return -1;
  }
  std::size_t moved = 0;
  while (moved < count) {
    const ssize_t done =
        copy_file_range(from, nullptr, to, nullptr, count - moved, 0);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done < 0 && moved == 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
         errno == EINVAL || errno == EBADF)) {
      copyRangeWorks_ = false;
    }
    if (done <= 0) {
      break;
    }
    moved += static_cast<std::size_t>(done);
  }
  return moved > 0 ? static_cast<std::int64_t>(moved) : -1;
}

DriveSpace PosixPlatform::queryDriveSpace(std::uint8_t drive) {
  DriveSpace space;
  space.sectorsPerCluster = noSuchDrive;
  if (drive < 1 || drive > 26) {
    return space;
  }
  char entry[3];
  driveEntry(static_cast<char>('A' + drive - 1), entry);
  struct stat info;
  struct statvfs disk;
  if (stat(entry, &info) != 0 || !S_ISDIR(info.st_mode) ||
      statvfs(entry, &disk) != 0) {
    return space;
  }
  // One "sector" per cluster of one fragment: the product is the exact
  // count of bytes free to this user.
  space.availableClusters = disk.f_bavail;
  space.totalClusters = disk.f_blocks;
  space.bytesPerSector = static_cast<std::uint32_t>(disk.f_frsize);
  space.sectorsPerCluster = 1;
  return space;
}

void* PosixPlatform::obtainMemory(std::size_t size) {
  return std::malloc(size);
}

void PosixPlatform::giveBackMemory(void* block) { std::free(block); }

void PosixPlatform::exitProcess(int status) {
  restoreTerminal();
  std::exit(status);
}

}  // namespace fenwix
