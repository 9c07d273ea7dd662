#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_budget.h"
#include "platform/drive_path.h"
#include "platform/file_size_limit.h"
#include "platform/file_status.h"
#include "platform/output_filesystem.h"
#include "platform/piece_files.h"
#include "platform/progress_line.h"
#include "platform/run_ending.h"
#include "platform/sha256_library.h"
#include "platform/terminal.h"

namespace fenwix {

namespace {

void writeAll(int fd, const char* text, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, text, count);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    // A stream left non-blocking by another program is full, not broken.
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd room = {fd, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    if (done <= 0) {
      return;  // a closed pipe or the like: the split goes on
    }
    text += done;
    count -= static_cast<std::size_t>(done);
  }
}

// The size of the pipe of copyRange. With a pipe this large every write into
// the output covers a megabyte, so the page cache can take it in large
// pages wherever the piece starts in the input; the default 64 KiB passes
// cut most of them down to single pages, which costs about a third more
// time when the piece does not start on a 64 KiB boundary of the input.
constexpr int copyPipeSize = 1 << 20;

// The size of a page, as the loader was told it. Not sysconf, whose table
// lies in a part of the C library no other call of a run reads: 64 KiB of
// resident memory for one number.
int pageBytes() { return getpagesize(); }

// Errors that mean a flush has nothing to do on this filesystem.
bool flushNotSupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == ENOSYS ||
         error == EROFS;
}

// Errors that tell that a file cannot be spliced at all.
bool cannotSplice(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A standard stream closed by whoever started the program would lend its
// number to the next file opened: keys would be read from the input file,
// and the title, progress lines or messages written into an output file.
// Each closed one is held open on /dev/null instead; a run that cannot do
// that does not start.
void holdStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lower numbers are all taken, so this one is what open gives.
    const int held =
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held != fd) {
      std::exit(1);
    }
  }
}

enum class InputKind { measured, stream, unusable };

// What was found out about an input when it was opened.
struct InputFacts {
  InputKind kind = InputKind::unusable;
  mode_t mode = 0;
  // Why it is unusable: an error number, 0 when no call failed.
  int error = 0;
};

// A regular file or a block device is measured by its length; anything
// else that reads (a pipe, a FIFO, a terminal, a socket) is a stream.
InputFacts inputFacts(int fd) {
  InputFacts facts;
  struct stat info;
  if (openFileStatus(fd, &info) != 0) {
    facts.error = errno;
    return facts;
  }
  facts.mode = info.st_mode;
  // Opened all the same (a directory can be read from, though never with
  // read), but a user who named one is told what it is.
  if (S_ISDIR(info.st_mode)) {
    facts.error = EISDIR;
    return facts;
  }
  facts.kind = InputKind::stream;
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    return facts;
  }
  // Standard input may stand part way into its file (a script has read
  // its first lines): the rest is read from there, as a stream.
  if (lseek(fd, 0, SEEK_CUR) != 0 || lseek(fd, 0, SEEK_END) < 0) {
    return facts;
  }
  facts.kind = InputKind::unusable;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    facts.error = errno;
    return facts;
  }
  // Some files (those under /proc, say) report no size but have bytes:
  // planned by their length they would make empty pieces without end.
  if (S_ISREG(info.st_mode) && info.st_size == 0) {
    char probe = 0;
    const ssize_t got = read(fd, &probe, 1);
    if (got == 0) {
      facts.kind = InputKind::measured;  // empty indeed
    } else if (got > 0 && lseek(fd, 0, SEEK_SET) == 0) {
      facts.kind = InputKind::stream;
    } else {
      facts.error = errno;
    }
    return facts;
  }
  facts.kind = InputKind::measured;
  return facts;
}

// The size the input pipe is grown to. The writer then runs up to a
// megabyte ahead, and a bulk move takes its blocks in a few reads instead
// of waiting on the 64 KiB a pipe holds by default.
constexpr int inputPipeSize = 1 << 20;

// Beyond pipe-max-size or this user's share of pipe memory the pipe stays
// as it is, and works, only slower.
void growPipe(int fd) {
  struct stat info;
  if (openFileStatus(fd, &info) == 0 && S_ISFIFO(info.st_mode) &&
      fcntl(fd, F_GETPIPE_SZ) < inputPipeSize) {
    fcntl(fd, F_SETPIPE_SZ, inputPipeSize);
  }
}

// The same file as standard input, as "-" and /dev/stdin are.
bool isStandardInput(int fd) {
  struct stat input;
  struct stat standard;
  return openFileStatus(fd, &input) == 0 &&
         openFileStatus(STDIN_FILENO, &standard) == 0 &&
         input.st_dev == standard.st_dev && input.st_ino == standard.st_ino;
}

}  // namespace

thread_local int PosixPlatform::failedWith_ = 0;

PosixPlatform::PosixPlatform() {
  failedWith_ = 0;
  holdStandardStreams();
  startRunEnding();
  startTerminal();
  outputIsTerminal_ = isatty(STDOUT_FILENO) != 0;
  // A run whose transcript goes to a file still shows its progress to the
  // person at the terminal.
  startProgressLine(outputIsTerminal_            ? STDOUT_FILENO
                    : isatty(STDERR_FILENO) != 0 ? STDERR_FILENO
                                                 : -1);
}

PosixPlatform::~PosixPlatform() { std::free(created_); }

std::uint8_t PosixPlatform::readKey() {
  // Everything is written straight through, so the prompt is already out.
  letFileSizeSignalIn(true);
  const std::uint8_t key = readTerminalKey();
  letFileSizeSignalIn(false);
  // The time at the key is no time spent writing.
  endProgressLine();
  return key;
}

bool PosixPlatform::keysAreUtf8() { return terminalSendsUtf8(); }

bool PosixPlatform::keyboardAtEnd() { return lastKeyFoundTheEnd(); }

void PosixPlatform::writeOut(const char* text, std::size_t count) {
  endProgressLine();
  writeAll(messageOutput_, text, count);
}

bool PosixPlatform::outputIsTerminal() { return outputIsTerminal_; }

void PosixPlatform::writeErr(const char* text, std::size_t count) {
  endProgressLine();
  writeAll(STDERR_FILENO, text, count);
}

void PosixPlatform::clearPromptRow() {
  if (outputIsTerminal_) {
    writeOutLiteral(*this, "\r\x1b[K");
  } else {
    // A log gets a line end instead of control codes.
    writeOutLiteral(*this, "\n");
  }
}

FileHandle PosixPlatform::refuseInput(int fd, int error) {
  close(fd);
  failedWith_ = error;
  return noFile;
}

FileHandle PosixPlatform::openSeriesFile(const char* name) {
  char path[systemPathSize];
  if (!systemPath(name, path)) {
    failedWith_ = 0;
    return noFile;
  }
  // Not blocking, so that a named pipe in a piece's place gives its open
  // at once; it is refused below with anything else that is not a file.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    failedWith_ = errno;
    return noFile;
  }
  struct stat info;
  if (openFileStatus(fd, &info) != 0) {
    return refuseInput(fd, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    return refuseInput(fd, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuseInput(fd, errno);
  }
  return fd;
}

FileHandle PosixPlatform::openInputFile(const char* name) {
  int fd = -1;
  if (std::strcmp(name, "-") == 0) {
    // A copy of standard input's descriptor, so that closing the input
    // never frees number 0 for the next file opened.
    fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  } else {
    char path[systemPathSize];
    if (!systemPath(name, path)) {
      failedWith_ = 0;
      return noFile;
    }
    // A named pipe waits here for its writer, as any reader does.
    fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    failedWith_ = errno;
    return noFile;
  }
  const InputFacts facts = inputFacts(fd);
  if (facts.kind == InputKind::unusable) {
    return refuseInput(fd, facts.error);
  }
  // The pieces of a file get its read and write bits; those of a pipe or
  // the like all of them, as cp gives a copy.
  pieceMode_ =
      S_ISREG(facts.mode) || S_ISBLK(facts.mode) ? facts.mode & 0666 : 0666;
  if (facts.kind == InputKind::stream) {
    streamInput_ = fd;
    streamSplices_ = S_ISFIFO(facts.mode);
    growPipe(fd);
  }
  if (isStandardInput(fd)) {
    takeKeysFromControllingTerminal();
  }
  return fd;
}

bool PosixPlatform::isStream(FileHandle file) {
  return file != noFile && file == streamInput_;
}

FileHandle PosixPlatform::createOutputFile(const char* name) {
  return createPieceFile(name, false);
}

FileHandle PosixPlatform::createWholeOutputFile(const char* name) {
  return createPieceFile(name, true);
}

FileHandle PosixPlatform::standardOutputForData() {
  messageOutput_ = STDERR_FILENO;
  // A copy, so that closing the data's file never frees number 1.
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    failedWith_ = errno;
    return noFile;
  }
  return fd;
}

FileHandle PosixPlatform::createPieceFile(const char* name, bool wholeOnly) {
  char path[systemPathSize];
  if (!systemPath(name, path)) {
    failedWith_ = 0;
    return noFile;
  }
  // A signal that ends the run between the creation and the note of it
  // would leave a piece nobody settles, so it waits until the piece is
  // noted.
  sigset_t before;
  holdEndingSignals(before);
  const int fd = createPiece(path, pieceMode_, wholeOnly);
  const int createError = errno;
  releaseEndingSignals(before);
  if (fd < 0) {
    failedWith_ = createError;
    return noFile;
  }
  rememberCreated(fd);
  return fd;
}

void PosixPlatform::rememberCreated(int fd) {
  struct stat info;
  if (openFileStatus(fd, &info) != 0) {
    return;
  }
  if (createdCount_ == createdRoom_) {
    const std::size_t room = createdRoom_ == 0 ? 64 : 2 * createdRoom_;
    void* grown = std::realloc(created_, room * sizeof(CreatedId));
    if (grown == nullptr) {
      return;
    }
    created_ = static_cast<CreatedId*>(grown);
    createdRoom_ = room;
  }
  created_[createdCount_++] = CreatedId{info.st_dev, info.st_ino};
}

bool PosixPlatform::createdByThisRun(const char* name) {
  char path[systemPathSize];
  struct stat info;
  if (!systemPath(name, path) || lstat(path, &info) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < createdCount_; ++i) {
    if (created_[i].device == info.st_dev && created_[i].inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

bool PosixPlatform::fileExists(const char* name) {
  char path[systemPathSize];
  struct stat info;
  return systemPath(name, path) && lstat(path, &info) == 0;
}

bool PosixPlatform::directoryExists(const char* name) {
  char path[systemPathSize];
  struct stat info;
  return systemPath(name, path) && stat(path, &info) == 0 &&
         S_ISDIR(info.st_mode);
}

bool PosixPlatform::isSameFile(const char* name, FileHandle file) {
  char path[systemPathSize];
  struct stat named;
  struct stat opened;
  return systemPath(name, path) && stat(path, &named) == 0 &&
         openFileStatus(file, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

bool PosixPlatform::deleteFile(const char* name) {
  char path[systemPathSize];
  if (!systemPath(name, path)) {
    failedWith_ = 0;
    return false;
  }
  if (unlink(path) != 0) {
    failedWith_ = errno;
    return false;
  }
  return true;
}

std::int64_t PosixPlatform::readFile(FileHandle file, void* into,
                                     std::size_t count) {
  // Filled as far as the input goes, so a short count means its end. A
  // stream gives what its writer has written so far and is read on, so
  // that every cut falls where it falls in a file with the same bytes.
  auto* at = static_cast<char*>(into);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t done = read(file, at + got, count - got);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    // Standard input left non-blocking by another program: no bytes yet
    // is not the end.
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {file, POLLIN, 0};
      poll(&ready, 1, -1);
      continue;
    }
    if (done < 0) {
      failedWith_ = errno;
      // A failed read leaves the position where the call found it, so
      // that the caller may read the same bytes again in smaller steps.
      if (got > 0) {
        lseek(file, -static_cast<off_t>(got), SEEK_CUR);
      }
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
    failedWith_ = 0;
    return -1;
  }
  // An empty piece writes nothing and succeeds: a write of 0 bytes gives
  // 0, which must not be taken for a full disk.
  const auto* at = static_cast<const char*>(from);
  std::size_t put = 0;
  while (put < count) {
    const ssize_t done = write(file, at + put, count - put);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      // A write that took nothing without an error has no reason to give.
      failedWith_ = done < 0 ? errno : 0;
      if (failedWith_ == EFBIG) {
        noteFileSizeLimitMet();
      }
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
  if (file == streamInput_) {
    streamInput_ = -1;
  }
  // A signal that ends the run between the close and the naming would
  // leave a whole piece unnamed: it waits until the piece has its name.
  int error = 0;
  sigset_t before;
  holdEndingSignals(before);
  lastClosing_ = closePiece(file, error);
  releaseEndingSignals(before);
  if (lastClosing_ != PieceClosing::named) {
    failedWith_ = error;
    return false;
  }
  return true;
}

const char* PosixPlatform::unfinishedNameOf(const char* name) {
  if (lastClosing_ != PieceClosing::closeFailed) {
    return nullptr;
  }
  char path[systemPathSize];
  const char* unfinished =
      systemPath(name, path) ? unfinishedPathOf(path) : nullptr;
  return unfinished != nullptr ? unfinished : name;
}

void PosixPlatform::abandonPiece(FileHandle file, const char*) {
  if (file != noFile) {
    fenwix::abandonPiece(file);
  }
}

int PosixPlatform::removeLeftoverPieces(const char* name) {
  char path[systemPathSize];
  return systemPath(name, path) ? fenwix::removeLeftoverPieces(path) : 0;
}

// The program never sets a locale, so strerror would give the same
// English text; strerrordesc_np gives it without going through the
// message catalogues and their locale code, which would be most of what a
// run touches of the C library beyond its copy.
const char* PosixPlatform::failureReason() {
  if (failedWith_ == 0) {
    return nullptr;
  }
  const char* reason = strerrordesc_np(failedWith_);
  return reason != nullptr ? reason : std::strerror(failedWith_);
}

bool PosixPlatform::flushToMedium(FileHandle file, const char* name) {
  if (fsync(file) != 0 && !flushNotSupported(errno)) {
    failedWith_ = errno;
    return false;
  }
  // A piece not yet named puts its folder on the medium once it is.
  if (isUnnamedPiece(file)) {
    flushPieceFolderAfterNaming(file);
    return true;
  }
  char path[systemPathSize];
  if (!systemPath(name, path)) {
    failedWith_ = 0;
    return false;
  }
  const int error = flushFolderOf(path);
  if (error != 0) {
    failedWith_ = error;
    return false;
  }
  return true;
}

bool PosixPlatform::openCopyPipe() {
  if (copyPipeRead_ >= 0) {
    return true;
  }
  // pipe2, F_SETPIPE_SZ and splice are Linux calls (GNU extensions in the
  // C library). pipe2 through syscall(), which lies among the file calls
  // every run makes: the C library's own lies apart, in a part of its code
  // that a split from a pipe would map for that one call.
  int ends[2];
  if (syscall(SYS_pipe2, ends, O_CLOEXEC) != 0) {
    return false;
  }
  // A smaller pipe (the limit of this user reached) still works, slower.
  int size = fcntl(ends[1], F_SETPIPE_SZ, copyPipeSize);
  if (size <= 0) {
    size = fcntl(ends[1], F_GETPIPE_SZ);
  }
  // Each page of the pipe holds at most one page of the input, so a copy
  // that starts inside a page loses up to one page of room: a copy is kept
  // that much smaller, never to wait on a full pipe that only this process
  // empties.
  size -= pageBytes();
  if (size <= 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  copyPipeRead_ = ends[0];
  copyPipeWrite_ = ends[1];
  copyPipeSize_ = static_cast<std::size_t>(size);
  return true;
}

void PosixPlatform::closeCopyPipe() {
  close(copyPipeRead_);
  close(copyPipeWrite_);
  copyPipeRead_ = -1;
  copyPipeWrite_ = -1;
}

FileHandle PosixPlatform::createScratchFile(const char* besideName) {
  char path[systemPathSize];
  char folder[systemPathSize];
  if (!systemPath(besideName, path)) {
    failedWith_ = 0;
    return noFile;
  }
  directoryOf(path, folder);
  int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    return fd;
  }
  // A filesystem without unnamed files: a name of this process's own,
  // removed at once, leaves the same open file with no name.
  const int tmpfileError = errno;
  if (tmpfileError != EOPNOTSUPP && tmpfileError != EISDIR &&
      tmpfileError != EINVAL) {
    failedWith_ = tmpfileError;
    return noFile;
  }
  char name[systemPathSize + 32];
  std::snprintf(name, sizeof name, "%s/.fenwix-scratch-%ld", folder,
                static_cast<long>(getpid()));
  fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    failedWith_ = errno;
    return noFile;
  }
  unlink(name);
  return fd;
}

std::int64_t PosixPlatform::freeBytesBeside(FileHandle file) {
  return freeBytes(file);
}

// The change time, which every write moves and no caller can set back, as
// the modification time can be.
std::int64_t PosixPlatform::lastChangeOf(FileHandle file) {
  struct stat info;
  if (file < 0 || openFileStatus(file, &info) != 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 +
         info.st_ctim.tv_nsec;
}

std::size_t PosixPlatform::maxCopyRange() {
  if (!copyRangeWorks_ || !openCopyPipe()) {
    copyRangeWorks_ = false;
    return 0;
  }
  return copyPipeSize_;
}

std::int64_t PosixPlatform::copyRange(FileHandle from, FileHandle to,
                                      std::size_t count) {
  // Bytes taken from a stream cannot be given back should the write fail.
  if (to == noFile || from == streamInput_ || count == 0 ||
      count > maxCopyRange()) {
    return -1;
  }
  // The whole count goes into the pipe before any of it goes on, so a read
  // that fails or ends early passes nothing to the output.
  std::size_t held = 0;
  while (held < count) {
    // Should the pipe fill all the same, the copy stops here (and the
    // caller moves the bytes itself) instead of waiting on itself.
    const ssize_t got = splice(from, nullptr, copyPipeWrite_, nullptr,
                               count - held, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && held == 0 && cannotSplice(errno)) {
      copyRangeWorks_ = false;  // this input cannot be spliced
    }
    if (got <= 0) {
      break;
    }
    held += static_cast<std::size_t>(got);
  }
  std::size_t moved = 0;
  while (held == count && moved < count) {
    const ssize_t put = splice(copyPipeRead_, nullptr, to, nullptr,
                               count - moved, SPLICE_F_MOVE);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0 && moved == 0 && cannotSplice(errno)) {
      copyRangeWorks_ = false;  // this output cannot take spliced bytes
    }
    if (put <= 0) {
      // Some moved and the output took no more: the caller reports that
      // as a short write, with this reason.
      if (moved > 0) {
        failedWith_ = put < 0 ? errno : 0;
      }
      break;
    }
    moved += static_cast<std::size_t>(put);
  }
  if (held > moved) {
    // Bytes taken from the input but not written: give them back to the
    // input and drop them with the pipe.
    lseek(from, -static_cast<off_t>(held - moved), SEEK_CUR);
    closeCopyPipe();
  }
  return moved > 0 ? static_cast<std::int64_t>(moved) : -1;
}

// Through a pipe of the program's own: the splice from the input pipe into
// it only moves references to the pages, and the one from it into the
// piece, which copies them into the file, holds that pipe alone, so that
// the writer of the input goes on filling its pipe meanwhile. Spliced
// straight from the input pipe, the writer waited on every write into the
// piece.
Platform::StreamMoved PosixPlatform::moveStream(FileHandle from, FileHandle to,
                                                std::size_t count) {
  StreamMoved moved;
  // Another stream (a socket, a device) goes through the buffer: its bytes
  // come in pieces that could fill the program's pipe before its count.
  if (to == noFile || from != streamInput_ || !streamSplices_ ||
      !openCopyPipe()) {
    return moved;
  }
  moved.end = StreamMoveEnd::whole;
  std::size_t done = 0;
  std::size_t held = 0;
  while (done + held < count || held > 0) {
    if (done + held < count && held < copyPipeSize_) {
      std::size_t want = count - done - held;
      want = want < copyPipeSize_ - held ? want : copyPipeSize_ - held;
      // Not waiting inside: a full pipe of the program's own is emptied
      // first, and only an empty input is waited on.
      const ssize_t got = splice(from, nullptr, copyPipeWrite_, nullptr, want,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (got > 0) {
        held += static_cast<std::size_t>(got);
        if (held < copyPipeSize_ && done + held < count) {
          continue;
        }
      } else if (got == 0) {
        moved.end = StreamMoveEnd::streamEnded;  // empty, and no writer left
        count = done + held;
      } else if (errno == EINTR) {
        continue;
      } else if ((errno == EAGAIN || errno == EWOULDBLOCK) && held == 0) {
        struct pollfd ready = {from, POLLIN, 0};
        poll(&ready, 1, -1);
        continue;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        if (held == 0 && done == 0 && cannotSplice(errno)) {
          streamSplices_ = false;
          moved.end = StreamMoveEnd::refused;
          return moved;
        }
        failedWith_ = errno;
        moved.end = StreamMoveEnd::readFailed;
        count = done + held;
      }
    }
    // Into the piece, all that is held.
    while (held > 0) {
      const ssize_t put =
          splice(copyPipeRead_, nullptr, to, nullptr, held, SPLICE_F_MOVE);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        held -= static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put < 0 && cannotSplice(errno)) {
        // This piece's filesystem takes no spliced bytes: what is held
        // goes in by plain writes, and the rest of the run through the
        // buffer.
        streamSplices_ = false;
        moved.end = writeHeldBytes(to, held, done) ? StreamMoveEnd::refused
                                                   : StreamMoveEnd::writeFailed;
        moved.bytes = static_cast<std::int64_t>(done);
        return moved;
      }
      // The piece took no more; what the program's pipe holds is dropped
      // with it, as a failed write ends the run.
      failedWith_ = put < 0 ? errno : 0;
      if (failedWith_ == EFBIG) {
        noteFileSizeLimitMet();
      }
      closeCopyPipe();
      moved.end = StreamMoveEnd::writeFailed;
      moved.bytes = static_cast<std::int64_t>(done);
      return moved;
    }
    if (moved.end != StreamMoveEnd::whole) {
      break;
    }
  }
  moved.bytes = static_cast<std::int64_t>(done);
  return moved;
}

bool PosixPlatform::writeHeldBytes(FileHandle to, std::size_t& held,
                                   std::size_t& done) {
  char bytes[4096];
  while (held > 0) {
    const std::size_t want = held < sizeof bytes ? held : sizeof bytes;
    const ssize_t got = read(copyPipeRead_, bytes, want);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      failedWith_ = got < 0 ? errno : 0;
      closeCopyPipe();
      return false;
    }
    const std::int64_t put =
        writeFile(to, bytes, static_cast<std::size_t>(got));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    }
    if (put != got) {
      closeCopyPipe();
      return false;
    }
    held -= static_cast<std::size_t>(got);
  }
  return true;
}

void PosixPlatform::showProgress(std::int64_t pieceBytes,
                                 std::int64_t inputDone,
                                 std::int64_t inputLength) {
  updateProgressLine(pieceBytes, inputDone, inputLength);
}

DriveSpace PosixPlatform::queryDriveSpace(std::uint8_t drive) {
  DriveSpace space;
  space.sectorsPerCluster = noSuchDrive;
  if (drive < 1 || drive > 26) {
    return space;
  }
  char entry[3];
  struct statvfs disk;
  if (!driveEntry(static_cast<char>('A' + drive - 1), entry) ||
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

std::uint64_t PosixPlatform::largestFileOnDrive(std::uint8_t drive) {
  char entry[3];
  struct statfs disk;
  if (drive < 1 || drive > 26 ||
      !driveEntry(static_cast<char>('A' + drive - 1), entry) ||
      statfs(entry, &disk) != 0) {
    return noFileSizeLimit;
  }
  return largestFileOn(disk.f_type);
}

bool PosixPlatform::driveIsMountPoint(std::uint8_t drive) {
  char entry[3];
  if (drive < 1 || drive > 26 ||
      !driveEntry(static_cast<char>('A' + drive - 1), entry)) {
    return false;
  }
  // ".." of the directory the entry leads to, not of the entry itself.
  const char parent[] = {entry[0], ':', '/', '.', '.', '\0'};
  struct stat self;
  struct stat above;
  return stat(entry, &self) == 0 && stat(parent, &above) == 0 &&
         self.st_dev != above.st_dev;
}

DriveEntryKind PosixPlatform::inspectDriveEntry(std::uint8_t drive,
                                                char* leadsTo,
                                                std::size_t room) {
  leadsTo[0] = '\0';
  if (drive < 1 || drive > 26) {
    return DriveEntryKind::missing;
  }
  const char letter = static_cast<char>('A' + drive - 1);
  char entry[3];
  const bool exists = driveEntry(letter, entry);
  if (!exists) {
    // The entry that is there but leads nowhere, upper case first.
    const char upper[] = {letter, ':', '\0'};
    const char lower[] = {static_cast<char>(letter - 'A' + 'a'), ':', '\0'};
    struct stat info;
    const char* found = lstat(upper, &info) == 0   ? upper
                        : lstat(lower, &info) == 0 ? lower
                                                   : nullptr;
    if (found == nullptr) {
      return DriveEntryKind::missing;
    }
    std::memcpy(entry, found, 3);
  }
  const ssize_t length = readlink(entry, leadsTo, room - 1);
  if (length >= 0) {
    leadsTo[length] = '\0';
  } else if (exists) {
    char path[PATH_MAX];
    if (realpath(entry, path) != nullptr && std::strlen(path) < room) {
      std::strcpy(leadsTo, path);
    }
  }
  return exists ? DriveEntryKind::leadsToFolder : DriveEntryKind::leadsNowhere;
}

void* PosixPlatform::obtainMemory(std::size_t size) {
  // On a page boundary: a copy between a pipe or the page cache and a
  // buffer that starts inside a page splits every page in two, which made
  // the bulk moves from a pipe about a tenth slower.
  void* block = nullptr;
  if (posix_memalign(&block, static_cast<std::size_t>(pageBytes()), size) !=
      0) {
    return nullptr;
  }
  return block;
}

void PosixPlatform::giveBackMemory(void* block) { std::free(block); }

const char* PosixPlatform::loadSha256() { return loadSha256Library(); }

void PosixPlatform::sha256Start(Sha256State& state) {
  fenwix::sha256Start(state);
}

void PosixPlatform::sha256Add(Sha256State& state, const void* bytes,
                              std::size_t count) {
  sha256Update(state, bytes, count);
}

void PosixPlatform::sha256Finish(Sha256State& state, std::uint8_t* digest) {
  fenwix::sha256Finish(state, digest);
}

int PosixPlatform::usableCpuCount() { return usableCpus(); }

void PosixPlatform::exitProcess(int status) { endRun(status); }

}  // namespace fenwix
