#include "support/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "run/run_job.h"

namespace fenwix::testing {

FakePlatform::~FakePlatform() {
  for (void* block : blocks_) {
    std::free(block);
  }
}

int FakePlatform::runProgram(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"fenwix"};
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  argv.push_back(nullptr);
  try {
    return runJob(*this, static_cast<int>(args.size() + 1), argv.data());
  } catch (const FakeExit& exit) {
    return exit.status;
  }
}

std::vector<std::string> FakePlatform::openFileNames() const {
  std::vector<std::string> names;
  for (const auto& [handle, file] : open_) {
    names.push_back(file.name);
  }
  return names;
}

std::string FakePlatform::key(const char* name) {
  std::string k = name;
  if (k.size() >= 2 && k[1] == ':' && k[0] >= 'a' && k[0] <= 'z') {
    k[0] = static_cast<char>(k[0] - 'a' + 'A');
  }
  return k;
}

FakePlatform::OpenFile* FakePlatform::find(FileHandle file) {
  auto it = open_.find(file);
  return it == open_.end() ? nullptr : &it->second;
}

std::uint8_t FakePlatform::readKey() {
  ++keysRead;
  std::uint8_t k = 27;
  if (nextKey_ < keys.size()) {
    k = static_cast<std::uint8_t>(keys[nextKey_++]);
  }
  events.push_back("key:" + std::string(1, static_cast<char>(k)));
  return k;
}

void FakePlatform::writeOut(const char* text, std::size_t count) {
  out.append(text, count);
  events.push_back("out:" + std::string(text, count));
}

void FakePlatform::writeErr(const char* text, std::size_t count) {
  err.append(text, count);
  events.push_back("err:" + std::string(text, count));
}

void FakePlatform::clearPromptRow() { events.push_back("clear"); }

FileHandle FakePlatform::openInputFile(const char* name) {
  const std::string k = key(name);
  if (files.count(k) == 0) {
    return noFile;
  }
  const FileHandle handle = nextHandle_++;
  open_[handle] = OpenFile{k, 0, false};
  return handle;
}

FileHandle FakePlatform::createOutputFile(const char* name) {
  const std::string k = key(name);
  events.push_back("create:" + k);
  if (files.count(k) != 0 || createFails.count(k) != 0) {
    return noFile;
  }
  files[k] = "";
  const FileHandle handle = nextHandle_++;
  open_[handle] = OpenFile{k, 0, true};
  return handle;
}

bool FakePlatform::fileExists(const char* name) {
  return files.count(key(name)) != 0;
}

bool FakePlatform::directoryExists(const char* name) {
  return directories.count(key(name)) != 0;
}

bool FakePlatform::deleteFile(const char* name) {
  const std::string k = key(name);
  events.push_back("delete:" + k);
  if (deleteFails.count(k) != 0) {
    return false;
  }
  return files.erase(k) != 0;
}

std::int64_t FakePlatform::readFile(FileHandle file, void* into,
                                    std::size_t count) {
  OpenFile* f = find(file);
  if (f == nullptr || f->writable) {
    return -1;
  }
  const std::string& data = files[f->name];
  auto fail = readFailsAt.find(f->name);
  const auto size = static_cast<std::int64_t>(data.size());
  std::int64_t n =
      std::min<std::int64_t>(static_cast<std::int64_t>(count),
                             std::max<std::int64_t>(0, size - f->position));
  if (fail != readFailsAt.end() && f->position + n > fail->second) {
    return -1;
  }
  std::memcpy(into, data.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}

std::int64_t FakePlatform::writeFile(FileHandle file, const void* from,
                                     std::size_t count) {
  OpenFile* f = find(file);
  if (f == nullptr || !f->writable) {
    return -1;
  }
  auto n = static_cast<std::int64_t>(count);
  if (n > spaceLeft) {
    n = spaceLeft;
  }
  spaceLeft -= n;
  files[f->name].append(static_cast<const char*>(from),
                        static_cast<std::size_t>(n));
  f->position += n;
  largestWrite = std::max(largestWrite, n);
  return n;
}

std::int64_t FakePlatform::seekToEnd(FileHandle file) {
  OpenFile* f = find(file);
  if (f == nullptr) {
    return -1;
  }
  f->position = static_cast<std::int64_t>(files[f->name].size());
  return f->position;
}

bool FakePlatform::seekToStart(FileHandle file) {
  OpenFile* f = find(file);
  if (f == nullptr) {
    return false;
  }
  f->position = 0;
  return true;
}

bool FakePlatform::closeFile(FileHandle file) {
  if (file == noFile) {
    return true;
  }
  OpenFile* f = find(file);
  if (f == nullptr) {
    return false;
  }
  const std::string name = f->name;
  open_.erase(file);
  events.push_back("close:" + name);
  return closeFails.count(name) == 0;
}

bool FakePlatform::flushToMedium(FileHandle file, const char* name) {
  events.push_back("flush:" + key(name));
  return find(file) != nullptr && flushFails.count(key(name)) == 0;
}

std::size_t FakePlatform::maxCopyRange() {
  return copyRangeEnabled ? copyRangeLimit : 0;
}

// The contract of the real one: everything is read before anything is
// written, so a copy either moves all, or stops where the output stopped
// taking bytes, or moves nothing and leaves both positions alone.
std::int64_t FakePlatform::copyRange(FileHandle from, FileHandle to,
                                     std::size_t count) {
  if (count > maxCopyRange()) {
    copiesAboveLimit += copyRangeEnabled ? 1 : 0;
    return -1;
  }
  OpenFile* in = find(from);
  OpenFile* outFile = find(to);
  if (count == 0 || in == nullptr || outFile == nullptr || !outFile->writable) {
    return -1;
  }
  std::string bytes(count, '\0');
  const auto wanted = static_cast<std::int64_t>(count);
  const std::int64_t got = readFile(from, bytes.data(), count);
  if (got != wanted) {
    in->position -= std::max<std::int64_t>(got, 0);
    return -1;
  }
  const std::int64_t put = writeFile(to, bytes.data(), count);
  // The bytes that did not go out were not taken from the input.
  in->position -= wanted - std::max<std::int64_t>(put, 0);
  if (put > 0) {
    bytesCopiedBySystem += put;
  }
  return put > 0 ? put : -1;
}

DriveSpace FakePlatform::queryDriveSpace(std::uint8_t drive) {
  events.push_back("query:" + std::to_string(drive));
  auto it = drives.find(drive);
  if (it == drives.end()) {
    DriveSpace none;
    none.sectorsPerCluster = noSuchDrive;
    return none;
  }
  return it->second;
}

void* FakePlatform::obtainMemory(std::size_t size) {
  void* block = std::malloc(size);
  blocks_.insert(block);
  return block;
}

void FakePlatform::giveBackMemory(void* block) {
  blocks_.erase(block);
  std::free(block);
}

void FakePlatform::exitProcess(int status) { throw FakeExit{status}; }

}  // namespace fenwix::testing
