// The operating-system services the program uses, behind one narrow
// interface so that tests can give scripted keys, in-memory files, a chosen
// free space and a captured exit status.
#ifndef FENWIX_PLATFORM_PLATFORM_H_
#define FENWIX_PLATFORM_PLATFORM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fenwix {

// The longest name taken anywhere, as Linux allows a path: PATH_MAX less
// its terminating zero.
inline constexpr std::size_t longestName = 4095;

using FileHandle = int;
inline constexpr FileHandle noFile = -1;

// Key codes with a meaning of their own.
inline constexpr std::uint8_t keyBackspace = 8;
inline constexpr std::uint8_t keyEnter = 13;
inline constexpr std::uint8_t keyEscape = 27;

// Free space of a drive. The fields are wider than a floppy needs so that
// today's disks fit; the product of the last three is the free byte count.
struct DriveSpace {
  std::uint64_t availableClusters = 0;
  std::uint64_t totalClusters = 0;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t sectorsPerCluster = 0;
};
// sectorsPerCluster of a drive that does not exist.
inline constexpr std::uint32_t noSuchDrive = 0xFFFF;
// The largest file of a filesystem that sets no limit of its own.
inline constexpr std::uint64_t noFileSizeLimit = UINT64_MAX;

// What the entry of a drive in the working directory is: none at all, one
// that leads to no directory (a link to a folder that is not there), or
// one that leads to a directory (the drive exists).
enum class DriveEntryKind { missing, leadsNowhere, leadsToFolder };
// The state of one SHA-256 hash, in bytes the platform's library fills.
struct Sha256State {
  alignas(16) unsigned char bytes[256];
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Keyboard. One key, without echo, after standard output has been written
  // through. Enter arrives as 13, backspace as 8; escape and the end of the
  // input (Ctrl-D on a terminal) as 27.
  virtual std::uint8_t readKey() = 0;
  // True when the keyboard sends UTF-8, so that one character on the screen
  // may be several key codes (a terminal with IUTF8 set).
  virtual bool keysAreUtf8() { return false; }
  // True when the last key read gave escape because the keyboard is at its
  // end (standard input ended, or there is no terminal to ask), not because
  // a key was pressed.
  virtual bool keyboardAtEnd() { return false; }

  // Console. Failures are not looked at.
  virtual void writeOut(const char* text, std::size_t count) = 0;
  // True when standard output is a terminal, where a raw escape byte would
  // start a control sequence instead of showing anything.
  virtual bool outputIsTerminal() { return false; }
  virtual void writeErr(const char* text, std::size_t count) = 0;
  // Moves the cursor to column 1 of its row and clears the row, so that the
  // next text starts where the disk prompt stood.
  virtual void clearPromptRow() = 0;

  // Files, named as the user typed them (drive and backslashes included).
  // The input name "-" is standard input. An input that cannot be opened,
  // a directory among them, gives noFile.
  virtual FileHandle openInputFile(const char* name) = 0;
  // A file of a series read back (a piece, its list, a recovery file):
  // like openInputFile, but only a regular file, and never waiting: a named
  // pipe put in a piece's place would hold a join for its writer forever.
  // Anything else gives noFile, with EINVAL as the reason.
  virtual FileHandle openSeriesFile(const char* name) {
    return openInputFile(name);
  }
  // True when the open input has no length to measure (a pipe, a FIFO, a
  // terminal, a socket, a file that reports no size but has bytes): it is
  // read once, in order, and cannot be positioned.
  virtual bool isStream(FileHandle file) = 0;
  // Creates a new piece; never truncates or replaces a file that is there
  // (noFile on failure, and when the name is taken). It gets the read and
  // write permissions of the input opened last (all of them when no file
  // was opened, as for a stream), less the umask. A piece may be written
  // under an unfinished name first and take this name only when closeFile
  // closes it whole, so that a piece that bears its name is whole whatever
  // ends the process; the exit of a run that failed (status 1) and a
  // signal sent from outside give the unnamed pieces their names up to the
  // last that holds bytes, and remove the empty ones after it.
  virtual FileHandle createOutputFile(const char* name) = 0;
  // Like createOutputFile, for a file that is to be there whole or not at
  // all (a joined series): it takes its name only when closeFile closes it
  // in a run that goes on to end with status 0, and whatever else ends the
  // run removes it (abandonPiece too). It can be read back with readAt.
  virtual FileHandle createWholeOutputFile(const char* name) {
    return createOutputFile(name);
  }
  // A file for the program's own use while the run lasts, read and
  // written with readAt and writeAt: in the folder of the file this name
  // would have (the working folder for a bare name), with no name at all,
  // so that whatever ends the process, a kill included, leaves nothing of
  // it. closeFile gives it up. noFile when none can be made there.
  virtual FileHandle createScratchFile(const char* besideName) {
    (void)besideName;
    return noFile;
  }
  // Standard output as a file that data is written to with writeFile or
  // copyRange; from then on writeOut writes to standard error, so that no
  // message goes into the data. A failed write gives -1 (a closed pipe
  // too, whose signal the program ignores).
  virtual FileHandle standardOutputForData() { return noFile; }
  // True when the name itself exists (a dangling link counts).
  virtual bool fileExists(const char* name) = 0;
  // True when the file of this name is one that this run created (the same
  // file, however the name reaches it), not merely one of the same name.
  virtual bool createdByThisRun(const char* name) = 0;
  // True when the name leads to a directory (through symbolic links).
  virtual bool directoryExists(const char* name) = 0;
  // True when the name leads (through symbolic links) to the open file
  // itself: the same device and inode.
  virtual bool isSameFile(const char* name, FileHandle file) = 0;
  virtual bool deleteFile(const char* name) = 0;
  // Bytes read, as many as asked unless the input ends first (a stream is
  // read until the block is full): fewer only when a read gave nothing, the
  // end, and then no further read was made. -1 when the read failed. A
  // failed read leaves the position of a file where it was; the bytes a
  // stream gave before it failed are lost.
  virtual std::int64_t readFile(FileHandle file, void* into,
                                std::size_t count) = 0;
  // Bytes written (fewer on a full disk), -1 on failure or no open file.
  virtual std::int64_t writeFile(FileHandle file, const void* from,
                                 std::size_t count) = 0;
  // Moves to the end and gives that position (the length), -1 on failure.
  virtual std::int64_t seekToEnd(FileHandle file) = 0;
  virtual bool seekToStart(FileHandle file) = 0;
  // False when the close reported a failed write, or, for a piece, when it
  // could not take its name (the name taken meanwhile, its folder gone:
  // the piece is then removed). Closing noFile succeeds.
  virtual bool closeFile(FileHandle file) = 0;
  // After a closeFile of the piece of this name that gave false: the name
  // the piece is kept under when the close itself failed (its own name
  // where pieces are written under it), nullptr when it could not take its
  // name and is gone.
  virtual const char* unfinishedNameOf(const char* name) { return name; }
  // Closes a piece and removes it: it is not to be part of the series.
  virtual void abandonPiece(FileHandle file, const char* name) {
    closeFile(file);
    deleteFile(name);
  }
  // Removes what runs that were killed left unfinished of the series of the
  // piece of this name, in its folder (nothing that a running run holds,
  // nothing of another user's); gives how many pieces went.
  virtual int removeLeftoverPieces(const char* name) {
    (void)name;
    return 0;
  }
  // Why the last of these file calls that failed did: openInputFile,
  // createOutputFile, deleteFile, readFile, writeFile (a write that came up
  // short counts), closeFile, flushToMedium, copyRange when it moved
  // fewer bytes than asked, but some, and moveStream when its write or
  // read failed. The system's reason ("No space left
  // on device"), kept when that call failed so that nothing done since can
  // change it; "Is a directory" for an input that is one. nullptr when that
  // call failed with no system call failing (a drive that does not exist,
  // an input that cannot be measured, noFile), or when none failed yet.
  // Calls that succeed leave it as it is. readAt and writeAt count as
  // readFile and writeFile; each thread has a reason of its own.
  virtual const char* failureReason() = 0;
  // Puts the file's data and its directory entry on the medium itself (for
  // a piece not yet named, the entry once closeFile has named it).
  virtual bool flushToMedium(FileHandle file, const char* name) = 0;
  // The system copy: moves bytes from the input at its current position to
  // the end of the output inside the operating system, without the caller
  // ever holding them. The most bytes one call moves; 0 when this way is
  // not available here.
  virtual std::size_t maxCopyRange() = 0;
  // Moves count bytes (at most maxCopyRange()), moving both positions.
  // All of them are read before any is written, so:
  // - count: all moved;
  // - fewer, but some: the output took no more (a full disk or a failed
  //   write), and the input stands right after the bytes moved, just as
  //   after a short write;
  // - -1: nothing moved and both positions are where they were, because
  //   this way is not available, the input failed or ended before count
  //   bytes, or the output took none. The caller then moves the same bytes
  //   itself and meets any failure there, so nothing is reported here.
  virtual std::int64_t copyRange(FileHandle from, FileHandle to,
                                 std::size_t count) = 0;

  // How a move of a stream's bytes inside the operating system ended.
  enum class StreamMoveEnd : std::uint8_t {
    // Every byte asked for is in the output.
    whole,
    // The stream ended first, after the bytes given.
    streamEnded,
    // The output took no more (a full disk, the file size limit, a failed
    // write): failureReason says why, as after a short writeFile.
    writeFailed,
    // Reading the stream failed: failureReason says why, as after readFile.
    readFailed,
    // This way is not to be had for these files (not a pipe, or an output
    // that takes no spliced bytes); every byte not moved is still in the
    // stream, to be read as usual.
    refused,
  };
  struct StreamMoved {
    // Bytes now at the end of the output.
    std::int64_t bytes = 0;
    StreamMoveEnd end = StreamMoveEnd::refused;
  };
  // Moves count bytes of the stream from, as they come, to the end of the
  // output to, inside the operating system, so that the caller never holds
  // them. Like readFile it waits for the stream until count bytes are
  // moved or it ends. After a failed write or read the bytes taken from
  // the stream beyond those given may be lost, as those of a bulk read
  // whose write failed are: the run ends there. A refusal loses nothing:
  // every byte taken is in the output, and the caller reads the rest as it
  // would have without this way.
  virtual StreamMoved moveStream(FileHandle from, FileHandle to,
                                 std::size_t count) {
    (void)from;
    (void)to;
    (void)count;
    return StreamMoved{};
  }

  // Bytes this user may still write on the filesystem of the open file, -1
  // when it cannot be told.
  virtual std::int64_t freeBytesBeside(FileHandle file) {
    (void)file;
    return -1;
  }
  // When the open file's data or status last changed, in nanoseconds: a
  // file read twice over a while is the same both times only where this
  // is the same before and after; -1 when it cannot be told.
  virtual std::int64_t lastChangeOf(FileHandle file) {
    (void)file;
    return -1;
  }

  // Progress, between blocks of a piece: bytes written into it so far,
  // bytes of the input copied so far, and the input's length (-1 when it
  // has none). Called often, so it must cost next to nothing; where nobody
  // watches it does nothing.
  virtual void showProgress(std::int64_t pieceBytes, std::int64_t inputDone,
                            std::int64_t inputLength) {
    (void)pieceBytes;
    (void)inputDone;
    (void)inputLength;
  }

  // Disk. Drive 1 is A. A drive that does not exist has sectorsPerCluster
  // equal to noSuchDrive.
  virtual DriveSpace queryDriveSpace(std::uint8_t drive) = 0;
  // The largest file the drive's filesystem can hold (4 GiB less one byte on
  // FAT), or noFileSizeLimit where it sets none, the drive does not exist or
  // its filesystem cannot be asked.
  virtual std::uint64_t largestFileOnDrive(std::uint8_t drive) = 0;
  // True when something is mounted on the drive's directory: it is on
  // another device than its parent directory. False while the medium is out
  // (the bare folder on the system disk), and for a drive that does not
  // exist.
  virtual bool driveIsMountPoint(std::uint8_t drive) = 0;
  // The drive's entry, and in leadsTo (room bytes, at least 1, always
  // zero-terminated) where it leads: a link's target as it was written,
  // else the folder's own path; empty when it leads to nothing that can be
  // named.
  virtual DriveEntryKind inspectDriveEntry(std::uint8_t drive, char* leadsTo,
                                           std::size_t room) {
    (void)drive;
    leadsTo[0] = '\0';
    (void)room;
    return DriveEntryKind::leadsToFolder;
  }

  // Memory. nullptr when the block cannot be had.
  virtual void* obtainMemory(std::size_t size) = 0;
  virtual void giveBackMemory(void* block) = 0;

  // SHA-256 from the system's library, which a run that hashes nothing
  // never loads. loadSha256 loads it, from the run's thread before any
  // worker hashes: nullptr once it is there, else why it cannot be had.
  // The other three are then safe on several threads, each with its own
  // state. digest gets 32 bytes.
  virtual const char* loadSha256() { return "no SHA-256 here"; }
  virtual void sha256Start(Sha256State& state) { (void)state; }
  virtual void sha256Add(Sha256State& state, const void* bytes,
                         std::size_t count) {
    (void)state;
    (void)bytes;
    (void)count;
  }
  virtual void sha256Finish(Sha256State& state, std::uint8_t* digest) {
    (void)state;
    std::memset(digest, 0, 32);
  }
  // How many threads this process may keep busy at once; at least 1.
  virtual int usableCpuCount() { return 1; }
  // Threads beside the copy that hash the pieces it has closed, a group
  // apart from the workers below, so that both may run at once. Starts up
  // to count threads, each running work(context), and gives how many
  // started: 0 when none could be, and then work is not run at all (it
  // waits for pieces that only the caller can give it).
  virtual int startHashers(int count, void (*work)(void*), void* context) {
    (void)count;
    (void)work;
    (void)context;
    return 0;
  }
  // Returns once every thread that startHashers started has ended.
  virtual void joinHashers() {}
  // Threads that fold the recovery set from the input while the workers
  // copy it, a third group with the same rules; 0 where none can be had
  // (the set is then made from the pieces once they are written).
  virtual int startFolders(int count, void (*work)(void*), void* context) {
    (void)count;
    (void)work;
    (void)context;
    return 0;
  }
  // Returns once every thread that startFolders started has ended.
  virtual void joinFolders() {}

  // Process. Ends the program; files still open are closed by the system.
  [[noreturn]] virtual void exitProcess(int status) = 0;

  // Pieces written side by side. The workers call copyAt, readAt and
  // writeAt from several threads at once; the rest comes from the thread
  // of the run.
  // How many workers may copy side by side from input into the filesystem
  // of output, with pieces files open there at once and bytes still to
  // write; never more than the pieces, nor more than the memory a cgroup
  // limit leaves holds well. 1 when the pieces must go one after the other
  // there: the input is not a regular file; the output's filesystem is not
  // a local one that allocates lazily, or has less free than the pieces
  // take in whole blocks; the descriptors this process may still open do
  // not cover every piece at once; or one worker is all that pays or fits.
  // cpuBound: each worker also hashes what it writes, so the work is bound
  // by the processor, and up to a worker per piece and core pays.
  virtual int sideBySideWorkers(FileHandle input, FileHandle output,
                                std::int64_t bytes, int pieces,
                                bool cpuBound) = 0;
  // Starts up to count threads, each running work(context); gives how many
  // started, 0 when no thread can be had (work then does not run at all).
  virtual int startWorkers(int count, void (*work)(void*), void* context) = 0;
  // Returns once every thread that startWorkers started has returned from
  // work (a thread may stay parked until the program ends).
  virtual void joinWorkers() = 0;
  // The workers and the run's thread wait on each other through counters
  // that only grow. waitForChange returns once counter may have moved on
  // from seen (it may also return with it unchanged: the caller looks
  // again); wakeAllWaiting wakes every thread waiting on counter.
  virtual void waitForChange(const std::atomic<std::uint32_t>& counter,
                             std::uint32_t seen) = 0;
  virtual void wakeAllWaiting(std::atomic<std::uint32_t>& counter) = 0;
  // Copies count bytes of from at fromOffset into to at toOffset inside
  // the operating system, for the worker of that number (each worker, from
  // 0 up, calls from its own thread), without moving either position.
  // Gives the count copied, -1 for none: fewer than count when a read or a
  // write failed, the input ended, or this way is not to be had; the bytes
  // given are in place, others may be too.
  virtual std::int64_t copyAt(FileHandle from, std::int64_t fromOffset,
                              FileHandle to, std::int64_t toOffset,
                              std::size_t count, int worker) = 0;
  // Like readFile and writeFile, at an offset and without moving the
  // position.
  virtual std::int64_t readAt(FileHandle file, void* into, std::size_t count,
                              std::int64_t offset) = 0;
  // A second, read-only handle on a piece a worker is writing through
  // file, so that it can read back what it wrote (the piece may have no
  // name yet); safe from the workers' threads. noFile where it cannot be
  // had: the piece is then read back once it is closed.
  virtual FileHandle reopenToReadBack(FileHandle file) {
    (void)file;
    return noFile;
  }
  // Closes a handle from reopenToReadBack, or one that openSeriesFile gave
  // a worker, from any thread.
  virtual void closeReadBack(FileHandle file) { (void)file; }
  virtual std::int64_t writeAt(FileHandle file, const void* from,
                               std::size_t count, std::int64_t offset) = 0;
  virtual bool seekTo(FileHandle file, std::int64_t offset) = 0;
  virtual bool truncateFile(FileHandle file, std::int64_t length) = 0;
  // Until unguardPieces: when a signal sent from outside ends the program,
  // of these count pieces, in number order, beginning at these input
  // offsets, the first *created (with their open files) keep only the
  // input's bytes below *kept: the piece that holds that offset is cut
  // there and every later one is removed, so that what is left is what one
  // piece after the other could leave. files, created and kept are read as
  // they are then. False when nothing could be guarded.
  virtual bool guardPieces(const char* const* names, const std::int64_t* starts,
                           int count, const FileHandle* files,
                           const std::atomic<int>* created,
                           const std::atomic<std::int64_t>* kept) = 0;
  virtual void unguardPieces() = 0;
};

// A zero-terminated text to standard output.
inline void writeOutText(Platform& os, const char* text) {
  os.writeOut(text, std::strlen(text));
}

// A text literal to standard output, its length counted by the compiler.
template <std::size_t size>
void writeOutLiteral(Platform& os, const char (&text)[size]) {
  os.writeOut(text, size - 1);
}

// The same to standard error.
template <std::size_t size>
void writeErrLiteral(Platform& os, const char (&text)[size]) {
  os.writeErr(text, size - 1);
}

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PLATFORM_H_
