// What the copy-engine tests share: the options of a split and their
// command-line text, the pieces of a series, and a fake whose disk changes
// at every output file.
#ifndef FENWIX_TESTS_SUPPORT_COPY_ENGINE_SUPPORT_H_
#define FENWIX_TESTS_SUPPORT_COPY_ENGINE_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace fenwix::testing {

// The block the engine reads at a time, and how far below its budget a
// piece may end on a boundary.
inline constexpr std::size_t blockSize = 31744;
inline constexpr std::int64_t boundarySearch = 5000;

struct SplitOptions {
  std::int64_t maxSize = 0;
  bool lineEnd = false;
  bool pageEnd = false;
  bool stopAtEof = false;
  bool trim = false;
};

// "/S" text for an exact byte count: K of 1000, with three decimals when
// it is not whole K.
inline std::string sizeOption(std::int64_t bytes) {
  if (bytes % 1000 == 0) {
    return "/S" + std::to_string(bytes / 1000);
  }
  char text[40];
  std::snprintf(text, sizeof text, "/S%lld.%03lld",
                static_cast<long long>(bytes / 1000),
                static_cast<long long>(bytes % 1000));
  return text;
}

// The arguments of a whole run of IN into series. The decimal point of a
// size in bytes is refused as an option letter, which ends a batch run;
// such a run goes without /X and still asks nothing, as every name and an
// option are given.
inline std::vector<std::string> arguments(const std::string& series,
                                          const SplitOptions& options) {
  std::vector<std::string> args{"IN", series};
  if (options.maxSize > 0)
    args.push_back(sizeOption(options.maxSize));
  if (options.lineEnd)
    args.push_back("/L");
  if (options.pageEnd)
    args.push_back("/P");
  if (options.stopAtEof)
    args.push_back("/E");
  if (options.trim)
    args.push_back("/D");
  if (options.maxSize % 1000 == 0)
    args.push_back("/X");
  return args;
}

// "OUT.001" for piece 1 of OUT.
inline std::string pieceName(const std::string& series, int number) {
  char name[80];
  std::snprintf(name, sizeof name, "%s.%03d", series.c_str(), number);
  return name;
}

// The pieces series.001, series.002, ... in order, up to the first missing.
inline std::vector<std::string> piecesOf(
    const std::map<std::string, std::string>& files,
    const std::string& series) {
  std::vector<std::string> pieces;
  for (int n = 1;; ++n) {
    const auto it = files.find(pieceName(series, n));
    if (it == files.end()) {
      return pieces;
    }
    pieces.push_back(it->second);
  }
}

// The pieces that sizes cut from the start of input.
inline std::vector<std::string> cut(const std::string& input,
                                    const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    pieces.push_back(input.substr(at, size));
    at += size;
  }
  return pieces;
}

// Drive A reports the next of a list of free byte counts at each query, as
// one disk after another would; when the list runs out, drive A is gone.
// Without bigBuffers no memory beyond one block is given, so the engine
// cannot move blocks in bulk either.
class ChangingDisks : public FakePlatform {
 public:
  std::deque<std::uint64_t> freeBytes;
  bool bigBuffers = true;

  void* obtainMemory(std::size_t size) override {
    return !bigBuffers && size > blockSize ? nullptr
                                           : FakePlatform::obtainMemory(size);
  }
  // Drive A holds a medium of the first free space; each key after the
  // first (at a disk pause) puts in the next one, the last staying in.
  std::uint8_t readKey() override {
    if (keysRead > 0 && freeBytes.size() > 1) {
      freeBytes.pop_front();
    }
    return FakePlatform::readKey();
  }
  DriveSpace queryDriveSpace(std::uint8_t drive) override {
    DriveSpace space = FakePlatform::queryDriveSpace(drive);
    if (drive == 1 && !freeBytes.empty()) {
      space = DriveSpace{freeBytes.front(), 0, 1, 1};
    }
    return space;
  }
};

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_COPY_ENGINE_SUPPORT_H_
