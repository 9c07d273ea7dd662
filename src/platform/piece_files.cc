#include "platform/piece_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/drive_path.h"
#include "platform/file_status.h"
#include "platform/folder_entries.h"

namespace fenwix {

namespace {

// Pieces at once: a series of 999 created ahead to be written side by
// side, and room for the pieces of a new series after a declined overwrite;
// and the files beside a series, its list and a recovery set of up to 100
// files.
constexpr int tableSize = 1024 + 128;

// The longest name most filesystems hold in a folder.
constexpr std::size_t nameLimit = 255;
constexpr char unfinishedMark[] = ".unfinished";
// ".NNN", ".HHHHHHHH" (the series' mark), ".PPPPPPPP-NNNN" (the run's mark)
// and the ending, after the leading dot.
constexpr std::size_t numberChars = 4;
constexpr std::size_t seriesMarkChars = 9;
constexpr std::size_t runMarkChars = 14;
constexpr std::size_t fixedChars = 1 + numberChars + seriesMarkChars +
                                   runMarkChars + sizeof unfinishedMark - 1;
constexpr std::size_t longestSeriesPart = nameLimit - fixedChars;

enum State : sig_atomic_t {
  freeEntry = 0,
  creating,        // noted, its file being made under the unfinished name
  unnamed,         // under its unfinished name, open on fd
  named,           // under its own name
  keptUnfinished,  // its close failed: it stays under the unfinished name
  gone,            // removed
};

// All zero until taken, so that the table costs no memory before it is
// used (with descriptors of -1 it would be 56 KiB of initialised data,
// loaded at every start): an entry's descriptors are set when it is made,
// and nothing reads an entry beyond those made.
struct PieceFile {
  // Written last when an entry is made.
  volatile sig_atomic_t state = freeEntry;
  volatile int fd = 0;
  // Holds the lock of a piece whose close failed, to the end of the run.
  int lockFd = 0;
  volatile sig_atomic_t hasBytes = 0;
  bool flushFolder = false;
  // A file that is whole or nothing (a joined series): never named by
  // settlePieces, removed there instead.
  volatile sig_atomic_t wholeOnly = 0;
  dev_t device = 0;
  ino_t inode = 0;
  // Copies made when the entry is; a handler only reads them.
  char* path = nullptr;
  char* unfinished = nullptr;
};

// Entries are taken in creation order, which is the pieces' number order,
// so that the end of a run can name them in that order.
PieceFile table[tableSize];
volatile sig_atomic_t used = 0;
volatile sig_atomic_t settled = 0;
char runMark[runMarkChars + 1] = {};

PieceFile* entryOf(int fd) {
  for (int i = 0; i < used; ++i) {
    if (table[i].state == unnamed && table[i].fd == fd) {
      return &table[i];
    }
  }
  return nullptr;
}

char* copyOf(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

// FNV-1a: a mark of the series' full name, so that a shortened name is
// still told from that of another series.
std::uint32_t markOf(const char* text, std::size_t count) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < count; ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
  }
  return hash;
}

// Writes the lowest digits hex digits of value, lower case. By hand, not
// with snprintf: the formatting machinery of the C library is the largest
// part of it that a run would otherwise touch.
void putHex(char* into, std::uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    into[i] = "0123456789abcdef"[value & 0xFu];
    value >>= 4;
  }
}

// The process and a few bits of the clock: unique to this run, even when a
// killed run of the same process number left pieces behind.
const char* theRunMark() {
  if (runMark[0] == '\0') {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // ".PPPPPPPP-NNNN"
    runMark[0] = '.';
    putHex(runMark + 1, static_cast<std::uint32_t>(getpid()), 8);
    runMark[9] = '-';
    putHex(runMark + 10, static_cast<std::uint32_t>(now.tv_nsec), 4);
    runMark[runMarkChars] = '\0';
  }
  return runMark;
}

// A path cut into its folder (with its '/'), its series part and its
// number (".NNN", or nothing).
struct PieceParts {
  std::size_t folderEnd = 0;
  std::size_t seriesEnd = 0;
  std::size_t end = 0;
};

PieceParts partsOf(const char* path) {
  PieceParts parts;
  parts.end = std::strlen(path);
  const char* slash = std::strrchr(path, '/');
  parts.folderEnd =
      slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
  parts.seriesEnd = parts.end;
  const std::size_t last = parts.end - parts.folderEnd;
  const char* tail = path + parts.end - numberChars;
  if (last > numberChars && tail[0] == '.' && tail[1] >= '0' &&
      tail[1] <= '9' && tail[2] >= '0' && tail[2] <= '9' && tail[3] >= '0' &&
      tail[3] <= '9') {
    parts.seriesEnd = parts.end - numberChars;
  }
  return parts;
}

// The longest path the system takes.
constexpr std::size_t longestPath = 4095;

// How much of the series part an unfinished name in this folder holds: as
// much as fits the folder's name limit and the longest path. 0 when no
// unfinished name fits at all.
std::size_t seriesRoom(const PieceParts& parts) {
  if (parts.folderEnd + fixedChars + 1 > longestPath) {
    return 0;
  }
  const std::size_t room = longestPath - parts.folderEnd - fixedChars;
  return room < longestSeriesPart ? room : longestSeriesPart;
}

// ".SERIES" cut to fit, then ".NNN" and ".HHHHHHHH".
std::size_t seriesPrefix(const char* path, const PieceParts& parts,
                         char* into) {
  const char* series = path + parts.folderEnd;
  std::size_t length = parts.seriesEnd - parts.folderEnd;
  const std::uint32_t mark = markOf(series, length);
  if (length > seriesRoom(parts)) {
    length = seriesRoom(parts);
  }
  into[0] = '.';
  std::memcpy(into + 1, series, length);
  std::size_t at = 1 + length;
  if (parts.seriesEnd != parts.end) {
    std::memcpy(into + at, path + parts.seriesEnd, numberChars);
  } else {
    std::memcpy(into + at, ".000", numberChars);
  }
  at += numberChars;
  into[at] = '.';
  putHex(into + at + 1, mark, 8);
  into[at + seriesMarkChars] = '\0';
  return at + seriesMarkChars;
}

// Gives the unfinished file its own name without ever replacing a file:
// where the filesystem refuses the no-replace rename, a link and an unlink;
// where it has no links either (FAT and exFAT through FUSE, some network
// filesystems), a plain rename once the name is seen free. 0 or the
// system's reason. Safe in a signal handler.
int giveName(const char* unfinished, const char* path) {
  // Through syscall(), which lies among the file calls every run makes:
  // the C library's renameat2 sits by itself among its stdio code, and
  // calling it maps that much more of the library into every split.
  if (syscall(SYS_renameat2, AT_FDCWD, unfinished, AT_FDCWD, path,
              RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return errno;
  }
  if (link(unfinished, path) == 0) {
    unlink(unfinished);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS &&
      errno != EMLINK) {
    return errno;
  }
  struct stat there;
  if (lstat(path, &there) == 0) {
    return EEXIST;
  }
  return rename(unfinished, path) == 0 ? 0 : errno;
}

// Removes what the entry names now, if it is still the file created.
void removeEntryFile(PieceFile& entry) {
  const char* now = entry.state == named ? entry.path : entry.unfinished;
  struct stat info;
  if (now != nullptr && lstat(now, &info) == 0 && info.st_dev == entry.device &&
      info.st_ino == entry.inode) {
    unlink(now);
  }
  entry.state = gone;
}

bool holdsBytes(const PieceFile& entry) {
  if (entry.state == unnamed) {
    // Closed but not yet named: what it held when it was closed.
    struct stat info;
    return entry.fd >= 0
               ? openFileStatus(entry.fd, &info) == 0 && info.st_size > 0
               : entry.hasBytes != 0;
  }
  return (entry.state == named && entry.hasBytes != 0) ||
         entry.state == keptUnfinished;
}

}  // namespace

int flushFolderOf(const char* path) {
  char folder[systemPathSize];
  directoryOf(path, folder);
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return errno;
  }
  // A filesystem that keeps nothing to flush (or cannot) has nothing lost.
  int error = 0;
  if (fsync(dir) != 0 && errno != EINVAL && errno != ENOTSUP &&
      errno != ENOSYS && errno != EROFS) {
    error = errno;
  }
  close(dir);
  return error;
}

bool unfinishedPathFor(const char* path, char* into, std::size_t size) {
  const PieceParts parts = partsOf(path);
  if (seriesRoom(parts) == 0 || parts.folderEnd + nameLimit + 1 > size) {
    return false;
  }
  std::memcpy(into, path, parts.folderEnd);
  std::size_t at = parts.folderEnd;
  at += seriesPrefix(path, parts, into + at);
  std::memcpy(into + at, theRunMark(), runMarkChars);
  at += runMarkChars;
  std::memcpy(into + at, unfinishedMark, sizeof unfinishedMark);
  return true;
}

int createPiece(const char* path, mode_t mode, bool wholeOnly) {
  struct stat there;
  if (lstat(path, &there) == 0) {
    errno = EEXIST;
    return -1;
  }
  char unfinished[4096 + nameLimit + 2];
  const int index = used;
  if (!wholeOnly && (index >= tableSize ||
                     !unfinishedPathFor(path, unfinished, sizeof unfinished))) {
    // No room to keep it unnamed: the piece is made under its own name.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  }
  // A whole-only file must have its unfinished name, or none at all.
  if (index >= tableSize ||
      !unfinishedPathFor(path, unfinished, sizeof unfinished)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  PieceFile& entry = table[index];
  // What an ending or an earlier run left of the entry before.
  std::free(entry.path);
  std::free(entry.unfinished);
  entry.path = copyOf(path);
  entry.unfinished = copyOf(unfinished);
  if (entry.path == nullptr || entry.unfinished == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  entry.fd = -1;
  entry.lockFd = -1;
  entry.hasBytes = 0;
  entry.flushFolder = false;
  entry.wholeOnly = wholeOnly ? 1 : 0;
  // Noted before it exists, so that an ending at any point finds it: the
  // name is this run's alone, so whatever stands under it is this piece.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.state = creating;
  used = index + 1;
  settled = 0;
  // A whole file is read back too: a join rebuilds lost pieces from the
  // pieces it already wrote into it.
  const int access = wholeOnly ? O_RDWR : O_WRONLY;
  const int fd = open(unfinished, access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  struct stat info;
  if (fd < 0 || openFileStatus(fd, &info) != 0) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(unfinished);
    }
    entry.state = gone;
    errno = error;
    return -1;
  }
  // A run that finds this lock held leaves the piece alone. A filesystem
  // without locks still gets the piece.
  flock(fd, LOCK_EX | LOCK_NB);
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  entry.fd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  entry.state = unnamed;
  return fd;
}

PieceClosing closePiece(int fd, int& error) {
  error = 0;
  PieceFile* entry = entryOf(fd);
  if (entry == nullptr) {
    // Not retried on EINTR: the descriptor is gone either way.
    if (close(fd) != 0) {
      error = errno;
      return PieceClosing::closeFailed;
    }
    return PieceClosing::named;
  }
  struct stat info;
  const bool seen = openFileStatus(fd, &info) == 0;
  entry->hasBytes = seen && info.st_size > 0 ? 1 : 0;
  // The lock stays with this copy of the descriptor until the piece has
  // its name, so that no other run takes it for a leftover meanwhile.
  const int lock = dup(fd);
  const bool closed = close(fd) == 0;
  const int closeError = errno;
  entry->fd = -1;
  if (!closed) {
    entry->lockFd = lock;
    entry->state = keptUnfinished;
    error = closeError;
    return PieceClosing::closeFailed;
  }
  // Removed from under the run (its folder too, say): nothing to name.
  const int named = seen && info.st_nlink == 0
                        ? ENOENT
                        : giveName(entry->unfinished, entry->path);
  if (named != 0) {
    unlink(entry->unfinished);
    entry->state = gone;
    if (lock >= 0) {
      close(lock);
    }
    error = named;
    return PieceClosing::nameRefused;
  }
  entry->state = State::named;
  if (lock >= 0) {
    close(lock);
  }
  if (entry->flushFolder) {
    error = flushFolderOf(entry->path);
    if (error != 0) {
      return PieceClosing::notOnMedium;
    }
  }
  return PieceClosing::named;
}

void flushPieceFolderAfterNaming(int fd) {
  PieceFile* entry = entryOf(fd);
  if (entry != nullptr) {
    entry->flushFolder = true;
  }
}

void abandonPiece(int fd) {
  PieceFile* entry = entryOf(fd);
  if (entry != nullptr) {
    removeEntryFile(*entry);
  }
  close(fd);
  if (entry != nullptr) {
    entry->fd = -1;
  }
}

void removePieceFromHandler(int fd) {
  PieceFile* entry = entryOf(fd);
  if (entry != nullptr) {
    removeEntryFile(*entry);
  }
}

const char* unfinishedPathOf(const char* path) {
  for (int i = used - 1; i >= 0; --i) {
    if (table[i].state == keptUnfinished &&
        std::strcmp(table[i].path, path) == 0) {
      return table[i].unfinished;
    }
  }
  return nullptr;
}

bool isUnnamedPiece(int fd) { return entryOf(fd) != nullptr; }

void settlePieces() {
  if (settled != 0) {
    return;
  }
  settled = 1;
  const int count = used;
  int lastWithBytes = -1;
  for (int i = 0; i < count; ++i) {
    if (table[i].wholeOnly != 0) {
      if (table[i].state == unnamed || table[i].state == keptUnfinished) {
        removeEntryFile(table[i]);
      }
      continue;
    }
    if (holdsBytes(table[i])) {
      lastWithBytes = i;
    }
  }
  for (int i = 0; i < count; ++i) {
    PieceFile& entry = table[i];
    if (entry.state == creating) {
      unlink(entry.unfinished);  // empty, or not there yet
      entry.state = gone;
      continue;
    }
    if (entry.wholeOnly != 0) {
      continue;
    }
    if (i <= lastWithBytes) {
      // A piece whose close failed keeps its place in a failed run too.
      if ((entry.state == unnamed || entry.state == keptUnfinished) &&
          giveName(entry.unfinished, entry.path) == 0) {
        entry.state = named;
      }
    } else if (entry.state == unnamed || entry.state == named) {
      struct stat info;
      const char* now = entry.state == named ? entry.path : entry.unfinished;
      if (lstat(now, &info) == 0 && info.st_dev == entry.device &&
          info.st_ino == entry.inode && S_ISREG(info.st_mode) &&
          info.st_size == 0) {
        unlink(now);
      }
      entry.state = gone;
    }
  }
  // The paths are given back when an entry is taken again: a handler may
  // not, and the program is ending.
  used = 0;
}

int removeLeftoverPieces(const char* path) {
  char prefix[nameLimit + 1];
  const PieceParts parts = partsOf(path);
  // Any number of the series: the prefix ends before the number.
  if (seriesRoom(parts) == 0) {
    return 0;
  }
  const std::size_t seriesLength =
      1 + std::min(parts.seriesEnd - parts.folderEnd, seriesRoom(parts));
  char whole[nameLimit + 1];
  const std::size_t wholeLength = seriesPrefix(path, parts, whole);
  std::memcpy(prefix, whole, seriesLength);
  const char* seriesMark = whole + wholeLength - seriesMarkChars;
  char folder[4097];
  if (parts.folderEnd == 0) {
    std::strcpy(folder, ".");
  } else {
    std::memcpy(folder, path, parts.folderEnd);
    folder[parts.folderEnd] = '\0';
  }
  FolderEntries dir;
  if (!openFolderEntries(dir, folder)) {
    return 0;
  }
  const int dirFd = folderDescriptor(dir);
  const std::size_t nameLength =
      wholeLength + runMarkChars + sizeof unfinishedMark - 1;
  int removed = 0;
  for (const char* name = nextFolderEntry(dir); name != nullptr;
       name = nextFolderEntry(dir)) {
    const char* number = name + seriesLength;
    if (std::strlen(name) != nameLength ||
        std::memcmp(name, prefix, seriesLength) != 0 || number[0] != '.' ||
        std::memcmp(number + numberChars, seriesMark, seriesMarkChars) != 0 ||
        std::strcmp(name + nameLength - (sizeof unfinishedMark - 1),
                    unfinishedMark) != 0) {
      continue;
    }
    // Nothing planted under such a name may block the run (a FIFO) or lead
    // it elsewhere (a link). This run's own pieces are locked, by another
    // open file than this one, so they stay too.
    const int fd =
        openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info;
    struct stat again;
    // A lock that cannot be had for any reason counts as held.
    if (openFileStatus(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_dev == info.st_dev && again.st_ino == info.st_ino &&
        unlinkat(dirFd, name, 0) == 0) {
      ++removed;
    }
    close(fd);
  }
  closeFolderEntries(dir);
  return removed;
}

}  // namespace fenwix
