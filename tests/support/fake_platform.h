// A platform for unit tests: scripted keys, captured output, in-memory files
// with injectable failures, chosen free space, and an exit that unwinds back
// to the test with its status.
#ifndef FENWIX_TESTS_SUPPORT_FAKE_PLATFORM_H_
#define FENWIX_TESTS_SUPPORT_FAKE_PLATFORM_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace fenwix::testing {

// Thrown by exitProcess; run() and runProgram() catch it. The unit tests
// link the program's code built with exceptions so that it can pass.
struct FakeExit {
  int status;
};

class FakePlatform : public Platform {
 public:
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
  // Bytes that all output writes together may still add; later writes come
  // up short, like a full disk.
  std::int64_t spaceLeft = INT64_MAX;
  std::set<std::string> createFails;
  std::set<std::string> deleteFails;
  std::set<std::string> closeFails;
  std::set<std::string> flushFails;
  // Drive number (1 = A) to free space; drives not listed do not exist.
  std::map<std::uint8_t, DriveSpace> drives;
  // When set, copyRange moves bytes; otherwise it reports "not available".
  bool copyRangeEnabled = true;
  // What maxCopyRange reports while copyRange is enabled: as on Linux, a
  // pipe of 1 MiB less a page.
  std::size_t copyRangeLimit = (1u << 20) - 4096;
  // What keysAreUtf8 reports.
  bool utf8Keyboard = false;
  // What outputIsTerminal reports.
  bool terminalOutput = false;
  // Names that lead to a directory (drive letters as for files).
  std::set<std::string> directories;
  // Workers that sideBySideWorkers allows (never more than the pieces); 1
  // keeps every copy block by block.
  int sideBySideWorkerCount = 1;

  // --- What the test reads afterwards ---
  std::string out;
  std::string err;
  // Everything in order: "out:TEXT", "err:TEXT", "key:K", "clear",
  // "create:NAME", "delete:NAME", "flush:NAME", "close:NAME", "query:N".
  std::vector<std::string> events;
  int keysRead = 0;
  std::int64_t bytesCopiedBySystem = 0;
  // copyRange calls for more than maxCopyRange, which the real one refuses.
  int copiesAboveLimit = 0;
  std::int64_t largestWrite = 0;
  // Times workers were started for a side-by-side copy.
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
  void writeOut(const char* text, std::size_t count) override;
  bool outputIsTerminal() override { return terminalOutput; }
  void writeErr(const char* text, std::size_t count) override;
  void clearPromptRow() override;
  FileHandle openInputFile(const char* name) override;
  bool isStream(FileHandle file) override;
  FileHandle createOutputFile(const char* name) override;
  bool fileExists(const char* name) override;
  bool directoryExists(const char* name) override;
  bool deleteFile(const char* name) override;
  std::int64_t readFile(FileHandle file, void* into,
                        std::size_t count) override;
  std::int64_t writeFile(FileHandle file, const void* from,
                         std::size_t count) override;
  std::int64_t seekToEnd(FileHandle file) override;
  bool seekToStart(FileHandle file) override;
  bool closeFile(FileHandle file) override;
  bool flushToMedium(FileHandle file, const char* name) override;
  std::size_t maxCopyRange() override;
  std::int64_t copyRange(FileHandle from, FileHandle to,
                         std::size_t count) override;
  DriveSpace queryDriveSpace(std::uint8_t drive) override;
  void* obtainMemory(std::size_t size) override;
  void giveBackMemory(void* block) override;
  [[noreturn]] void exitProcess(int status) override;
  int sideBySideWorkers(FileHandle input, FileHandle output, std::int64_t bytes,
                        int pieces) override;
  int startWorkers(int count, void (*work)(void*), void* context) override;
  void joinWorkers() override;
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
  };
  static std::string key(const char* name);
  OpenFile* find(FileHandle file);

  std::map<FileHandle, OpenFile> open_;
  FileHandle nextHandle_ = 3;
  std::size_t nextKey_ = 0;
  std::set<void*> blocks_;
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
