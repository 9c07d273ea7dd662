// The platform on Linux: keys and console on the standard streams, files
// through the system calls, drives as "X:" entries in the working directory.
#ifndef FENWIX_PLATFORM_POSIX_PLATFORM_H_
#define FENWIX_PLATFORM_POSIX_PLATFORM_H_

#include "platform/platform.h"

namespace fenwix {

class PosixPlatform final : public Platform {
 public:
  // Takes hold of the terminal: its settings are restored on every exit.
  PosixPlatform();

  std::uint8_t readKey() override;
  bool keysAreUtf8() override;
  void writeOut(const char* text, std::size_t count) override;
  bool outputIsTerminal() override;
  void writeErr(const char* text, std::size_t count) override;
  void clearPromptRow() override;

  FileHandle openInputFile(const char* name) override;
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

  void showProgress(std::int64_t pieceBytes, std::int64_t inputDone,
                    std::int64_t inputLength) override;

  DriveSpace queryDriveSpace(std::uint8_t drive) override;

  void* obtainMemory(std::size_t size) override;
  void giveBackMemory(void* block) override;

  [[noreturn]] void exitProcess(int status) override;

 private:
  bool openCopyPipe();
  void closeCopyPipe();

  bool outputIsTerminal_ = false;
  bool copyRangeWorks_ = true;
  // The pipe that copyRange moves bytes through, made at its first use.
  int copyPipeRead_ = -1;
  int copyPipeWrite_ = -1;
  // The most bytes of one copy: what the pipe holds wherever the copy
  // begins in the input.
  std::size_t copyPipeSize_ = 0;
};

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_POSIX_PLATFORM_H_
