// A platform for unit tests: scripted keys, captured output, in-memory files
// with injectable failures, chosen free space, and an exit that unwinds back
// to the test with its status.
#ifndef FENWIX_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define FENWIX_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace fenwix::testing {

// Thrown by exitProcess (with status 1 after the files this run created
// and left empty are removed, as the real one does); run() and
// runProgram() catch it. The unit tests
// link the program's code built with exceptions so that it can pass.
struct FakeExit {
  int status;
};

class FakePlatform : public Platform {
 public:
  FakePlatform() { failedWith_ = 0; }
  ~FakePlatform() override;

  // --- What the test sets up ---
  // Keys handed out one per readKey; when they run out, escape (27) is
  // delivered, as at the end of a real input.
  std::string keys;
  // Files by name as the program sees them (a lower-case drive letter is
  // taken as the upper-case one).
  std::map<std::string, std::string> files;
  // Inputs read as streams: no length, no positioning, no system copy.
  std::set<std::string> streams;
  // Reads of this input fail once they reach this offset.
  std::map<std::string, std::int64_t> readFailsAt;
  // The first read of this input that reaches this offset stops there, as
  // if a read had given nothing (a filesystem that came up short once);
  // the reads after it go on.
  std::map<std::string, std::int64_t> endsOnceAt;
  // Run before every read of an input (readAt too), with its name and the
  // position the read starts at: a test changes files[name] there to make
  // an input grow or shrink while it is read.
  std::function<void(const std::string&, std::int64_t)> beforeRead;
  // Bytes that all output writes together may still add; later writes come
  // up short, like a full disk.
  std::int64_t spaceLeft = INT64_MAX;
  std::set<std::string> createFails;
  std::set<std::string> deleteFails;
  std::set<std::string> closeFails;
  std::set<std::string> flushFails;
  // The error number that a failing call on this file gives failureReason,
  // 0 for no reason at all. Where not listed, the usual one: ENOENT for an
  // input that is not there, EEXIST or EACCES for a create, EIO for a read,
  // a close or a flush, ENOSPC for a full disk, EFBIG beyond the largest
  // file of the drive.
  std::map<std::string, int> failureErrors;
  // Drive number (1 = A) to free space; drives not listed do not exist.
  std::map<std::uint8_t, DriveSpace> drives;
  // Drive number to the largest file its filesystem holds; no limit where
  // not listed. A file on the drive ("A:NAME") grows no larger: a write
  // beyond it comes up short, as on FAT.
  std::map<std::uint8_t, std::uint64_t> largestFile;
  // Drive numbers whose directory is a mount point now. A test takes a
  // medium out or puts one in by changing it, in beforeKey for instance.
  std::set<std::uint8_t> mountPoints;
  // What inspectDriveEntry finds for a drive: a folder where not listed.
  // Every entry leads to driveTarget.
  std::map<std::uint8_t, DriveEntryKind> driveEntryKinds;
  std::string driveTarget = "/mnt/stick";
  // Run just before the key of this number (0 for the first) is handed out:
  // what changes while the program waits for that key.
  std::map<int, std::function<void()>> beforeKey;
  // When set, copyRange moves bytes; otherwise it reports "not available".
  bool copyRangeEnabled = true;
  // What maxCopyRange reports while copyRange is enabled: as on Linux, a
  // pipe of 1 MiB less a page.
  std::size_t copyRangeLimit = (1u << 20) - 4096;
  // When set, moveStream moves a stream's bytes into a piece as the
  // kernel splices a pipe into a file; otherwise it refuses, as for a
  // stream that is not a pipe. Once it has moved spliceRefusedAfter bytes
  // in all, it refuses from then on, as a filesystem that takes no spliced
  // bytes would.
  bool spliceEnabled = false;
  std::int64_t spliceRefusedAfter = INT64_MAX;
  // Bytes moveStream moved, and its calls that moved none because they
  // were refused.
  std::int64_t bytesSpliced = 0;
  int splicesRefused = 0;
  // What keysAreUtf8 reports.
  bool utf8Keyboard = false;
  // When set, the escape handed out once the keys have run out is the end
  // of the keyboard (keyboardAtEnd), as when a script's input ends; else
  // it stands for the escape key pressed.
  bool keysEndInput = false;
  // What outputIsTerminal reports.
  bool terminalOutput = false;
  // Names that lead to a directory (drive letters as for files).
  std::set<std::string> directories;
  // Workers that sideBySideWorkers allows (never more than the pieces); 1
  // keeps every copy block by block.
  int sideBySideWorkerCount = 1;
  // Whether a worker may open the piece it writes a second time to read
  // it back (the checksum list's hash is then its own).
  bool readBackOpens = true;
  // Pieces opened a second time that way, by the workers.
  std::atomic<int> readBacksOpened{0};
  // The most threads startWorkers can start; 0 as where none can be had.
  int threadsToHave = 64;
  // What usableCpuCount reports.
  int cpuCount = 4;
  // createScratchFile fails.
  bool scratchFails = false;
  // Blocks of these sizes cannot be had: obtainMemory gives nullptr.
  std::function<bool(std::size_t)> memoryRefused;
  // What freeBytesBeside reports for every file.
  std::int64_t freeBeside = -1;

  // --- What the test reads afterwards ---
  std::string out;
  std::string err;
  // Everything in order: "out:TEXT", "err:TEXT", "key:K", "clear",
  // "create:NAME", "delete:NAME", "flush:NAME", "close:NAME", "query:N",
  // "limit:N", "mounted:N", "removed:NAME" (an empty file removed at exit).
  std::vector<std::string> events;
  int keysRead = 0;
  std::int64_t bytesCopiedBySystem = 0;
  // copyRange calls for more than maxCopyRange, which the real one refuses.
  int copiesAboveLimit = 0;
  std::int64_t largestWrite = 0;
  // Times workers were started for a side-by-side copy (at least one).
  int sideBySideRuns = 0;
  // The names guarded at the last guardPieces.
  std::vector<std::string> guardedNames;

  // Runs the whole program with these arguments (argument 0 is added) and
  // gives its exit status, whether it returned or exited.
  int runProgram(const std::vector<std::string>& args);

  // Handles of files open now; empty after a clean run.
  std::vector<std::string> openFileNames() const;

  // --- Platform ---
  std::uint8_t readKey() override;
  bool keysAreUtf8() override { return utf8Keyboard; }
  bool keyboardAtEnd() override { return keyboardEnded_; }
  void writeOut(const char* text, std::size_t count) override;
  bool outputIsTerminal() override { return terminalOutput; }
  void writeErr(const char* text, std::size_t count) override;
  void clearPromptRow() override;
  FileHandle openInputFile(const char* name) override;
  bool isStream(FileHandle file) override;
  FileHandle createOutputFile(const char* name) override;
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
  const char* failureReason() override;
  bool flushToMedium(FileHandle file, const char* name) override;
  std::size_t maxCopyRange() override;
  std::int64_t copyRange(FileHandle from, FileHandle to,
                         std::size_t count) override;
  StreamMoved moveStream(FileHandle from, FileHandle to,
                         std::size_t count) override;
  std::int64_t freeBytesBeside(FileHandle) override { return freeBeside; }
  // An unnamed file, kept under "scratch:N" in files while it is open and
  // dropped when it is closed.
  FileHandle createScratchFile(const char* besideName) override;
  DriveSpace queryDriveSpace(std::uint8_t drive) override;
  std::uint64_t largestFileOnDrive(std::uint8_t drive) override;
  bool driveIsMountPoint(std::uint8_t drive) override;
  DriveEntryKind inspectDriveEntry(std::uint8_t drive, char* leadsTo,
                                   std::size_t room) override;
  void* obtainMemory(std::size_t size) override;
  void giveBackMemory(void* block) override;
  [[noreturn]] void exitProcess(int status) override;
  // SHA-256 from the program's own loader of the system's library.
  const char* loadSha256() override;
  void sha256Start(Sha256State& state) override;
  void sha256Add(Sha256State& state, const void* bytes,
                 std::size_t count) override;
  void sha256Finish(Sha256State& state, std::uint8_t* digest) override;
  int usableCpuCount() override { return cpuCount; }
  int sideBySideWorkers(FileHandle input, FileHandle output, std::int64_t bytes,
                        int pieces, bool cpuBound) override;
  FileHandle reopenToReadBack(FileHandle file) override;
  void closeReadBack(FileHandle file) override;
  int startWorkers(int count, void (*work)(void*), void* context) override;
  void joinWorkers() override;
  void waitForChange(const std::atomic<std::uint32_t>& counter,
                     std::uint32_t seen) override;
  void wakeAllWaiting(std::atomic<std::uint32_t>& counter) override;
  std::int64_t copyAt(FileHandle from, std::int64_t fromOffset, FileHandle to,
                      std::int64_t toOffset, std::size_t count,
                      int worker) override;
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
  struct OpenFile {
    std::string name;
    std::int64_t position = 0;
    bool writable = false;
    bool scratch = false;
  };
  static std::string key(const char* name);
  // The largest size the file of this name may grow to.
  std::uint64_t sizeLimitOf(const std::string& name) const;
  OpenFile* find(FileHandle file);
  // Keeps the reason of a call on this file that failed.
  void failed(const std::string& name, int usual);

  // Files this run created, by name.
  std::set<std::string> created_;
  std::map<FileHandle, OpenFile> open_;
  FileHandle nextHandle_ = 3;
  std::size_t nextKey_ = 0;
  bool keyboardEnded_ = false;
  std::set<void*> blocks_;
  // As on the real one, each thread keeps the reason of its own calls.
  static thread_local int failedWith_;
  std::vector<std::thread> workers_;
  // Workers of a side-by-side copy call in from several threads at once.
  std::recursive_mutex lock_;
};

// Runs one step of the program against the fake and gives the exit status
// it ended with, or -1 when the step returned normally.
template <typename Step>
int run(Step step) {
  try {
    step();
  } catch (const FakeExit& exit) {
    return exit.status;
  }
  return -1;
}

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_FAKE_PLATFORM_H_
