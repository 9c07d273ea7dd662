// The platform on Linux: keys and console on the standard streams, files
// through the system calls, drives as "X:" entries in the working directory.
#ifndef FENWIX_PLATFORM_POSIX_PLATFORM_H_
#define FENWIX_PLATFORM_POSIX_PLATFORM_H_

#include <sys/types.h>

#include "platform/piece_files.h"
#include "platform/platform.h"

namespace fenwix {

class PosixPlatform final : public Platform {
 public:
  // Takes hold of the terminal: its settings are restored on every exit.
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  std::uint8_t readKey() override;
  bool keysAreUtf8() override;
  bool keyboardAtEnd() override;
  void writeOut(const char* text, std::size_t count) override;
  bool outputIsTerminal() override;
  void writeErr(const char* text, std::size_t count) override;
  void clearPromptRow() override;

  FileHandle openInputFile(const char* name) override;
  FileHandle openSeriesFile(const char* name) override;
  bool isStream(FileHandle file) override;
  FileHandle createOutputFile(const char* name) override;
  FileHandle createWholeOutputFile(const char* name) override;
  FileHandle standardOutputForData() override;
  bool fileExists(const char* name) override;
  bool createdByThisRun(const char* name) override;
  bool directoryExists(const char* name) override;
  bool isSameFile(const char* name, FileHandle file) override;
  bool deleteFile(const char* name) override;
  std::int64_t readFile(FileHandle file, void* into,
                        std::size_t count) override;
  std::int64_t writeFile(FileHandle file, const void* from,
                         std::size_t count) override;
  std::int64_t seekToEnd(FileHandle file) override;
  bool seekToStart(FileHandle file) override;
  bool closeFile(FileHandle file) override;
  const char* unfinishedNameOf(const char* name) override;
  void abandonPiece(FileHandle file, const char* name) override;
  int removeLeftoverPieces(const char* name) override;
  const char* failureReason() override;
  bool flushToMedium(FileHandle file, const char* name) override;
  std::size_t maxCopyRange() override;
  std::int64_t copyRange(FileHandle from, FileHandle to,
                         std::size_t count) override;
  StreamMoved moveStream(FileHandle from, FileHandle to,
                         std::size_t count) override;
  std::int64_t freeBytesBeside(FileHandle file) override;
  std::int64_t lastChangeOf(FileHandle file) override;
  FileHandle createScratchFile(const char* besideName) override;

  void showProgress(std::int64_t pieceBytes, std::int64_t inputDone,
                    std::int64_t inputLength) override;

  DriveSpace queryDriveSpace(std::uint8_t drive) override;
  std::uint64_t largestFileOnDrive(std::uint8_t drive) override;
  bool driveIsMountPoint(std::uint8_t drive) override;
  DriveEntryKind inspectDriveEntry(std::uint8_t drive, char* leadsTo,
                                   std::size_t room) override;

  void* obtainMemory(std::size_t size) override;
  void giveBackMemory(void* block) override;

  const char* loadSha256() override;
  void sha256Start(Sha256State& state) override;
  void sha256Add(Sha256State& state, const void* bytes,
                 std::size_t count) override;
  void sha256Finish(Sha256State& state, std::uint8_t* digest) override;
  int usableCpuCount() override;

  [[noreturn]] void exitProcess(int status) override;

  int sideBySideWorkers(FileHandle input, FileHandle output, std::int64_t bytes,
                        int pieces, bool cpuBound) override;
  int startWorkers(int count, void (*work)(void*), void* context) override;
  void joinWorkers() override;
  int startHashers(int count, void (*work)(void*), void* context) override;
  void joinHashers() override;
  int startFolders(int count, void (*work)(void*), void* context) override;
  void joinFolders() override;
  void waitForChange(const std::atomic<std::uint32_t>& counter,
                     std::uint32_t seen) override;
  void wakeAllWaiting(std::atomic<std::uint32_t>& counter) override;
  std::int64_t copyAt(FileHandle from, std::int64_t fromOffset, FileHandle to,
                      std::int64_t toOffset, std::size_t count,
                      int worker) override;
  FileHandle reopenToReadBack(FileHandle file) override;
  void closeReadBack(FileHandle file) override;
  std::int64_t readAt(FileHandle file, void* into, std::size_t count,
                      std::int64_t offset) override;
  std::int64_t writeAt(FileHandle file, const void* from, std::size_t count,
                       std::int64_t offset) override;
  bool seekTo(FileHandle file, std::int64_t offset) override;
  bool truncateFile(FileHandle file, std::int64_t length) override;
  bool guardPieces(const char* const* names, const std::int64_t* starts,
                   int count, const FileHandle* files,
                   const std::atomic<int>* created,
                   const std::atomic<std::int64_t>* kept) override;
  void unguardPieces() override;

 private:
  // Closes an input that will not do and keeps the reason given.
  FileHandle refuseInput(int fd, int error);
  // Adds the file open on fd to those this run created.
  void rememberCreated(int fd);
  bool openCopyPipe();
  void closeCopyPipe();
  // What the pipe of copyRange holds, held bytes of it, into to by plain
  // writes, counted into done; false when a write failed.
  bool writeHeldBytes(FileHandle to, std::size_t& held, std::size_t& done);
  FileHandle createPieceFile(const char* name, bool wholeOnly);

  bool outputIsTerminal_ = false;
  // Where writeOut writes: standard error once standard output carries
  // data.
  int messageOutput_ = 1;
  // The read and write bits of the input, which its pieces get (less the
  // umask), as a copy made with cp does: a private input never becomes
  // readable by others through its pieces. All of them until an input is
  // opened, as for a stream.
  mode_t pieceMode_ = 0666;
  // The error number of the last file call that failed, 0 for none; each
  // thread has its own, so that a worker's failure is the one it reads.
  static thread_local int failedWith_;
  // Every output file this run created, by device and inode; grown as
  // needed.
  struct CreatedId {
    dev_t device;
    ino_t inode;
  };
  CreatedId* created_ = nullptr;
  std::size_t createdCount_ = 0;
  std::size_t createdRoom_ = 0;
  // The input read as a stream, -1 when none is open.
  int streamInput_ = -1;
  // That stream is a pipe, which the kernel splices straight into a file;
  // cleared for good once a splice into a piece is refused.
  bool streamSplices_ = false;
  bool copyRangeWorks_ = true;
  // How the last closeFile went, for unfinishedNameOf.
  PieceClosing lastClosing_ = PieceClosing::named;
  // The pipe that copyRange moves bytes through, made at its first use.
  int copyPipeRead_ = -1;
  int copyPipeWrite_ = -1;
  // The most bytes of one copy: what the pipe holds wherever the copy
  // begins in the input.
  std::size_t copyPipeSize_ = 0;
};

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_POSIX_PLATFORM_H_
