/*
 * Stands in for the operating system: file calls act on the strings in files, and a handle is a
 * key into open_ that leads to a name and a position. Contents are looked up by name at the time
 * of a call, so two handles on one name see the same bytes. The calls that use a position take it
 * from the handle, while readAt, writeAt and copyAt take an offset and leave it alone, which lets
 * workers share a handle. The system's copy calls are built from the plain reads and writes, so
 * failures set up for those reach them too. The lock is recursive because such calls nest and
 * because a test's hooks run while it is held. A run ends by an exception thrown after the workers
 * are joined.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sha256_library.h"
#include "run/run_job.h"

namespace fenwix::testing {

// Belongs to the thread rather than to one fake, so the constructor clears it; otherwise a reason
// left by an earlier fake on the same thread would show up in the next.
thread_local int FakePlatform::failedWith_ = 0;

// Workers are joined first, since they may still use the blocks freed below and since destroying a
// thread that is still joinable ends the process.
FakePlatform::~FakePlatform() {
  joinWorkers();
  for (void* block : blocks_) {
    std::free(block);
  }
}

// The pointers in argv point into args and stay valid for the whole call. The count passed on
// includes argument 0 but not the closing null: two arguments give a count of 3 and four entries.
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

// Gives the one spelling under which a name is stored and compared: "a:x" becomes "A:x". Only the
// drive letter changes; the rest of the name stays case-sensitive.
std::string FakePlatform::key(const char* name) {
  std::string k = name;
  if (k.size() >= 2 && k[1] == ':' && k[0] >= 'a' && k[0] <= 'z') {
    k[0] = static_cast<char>(k[0] - 'a' + 'A');
  }
  return k;
}

// The pointer stays good while other files are opened or closed, as map entries do not move, but
// ends when this handle is closed.
FakePlatform::OpenFile* FakePlatform::find(FileHandle file) {
  auto it = open_.find(file);
  return it == open_.end() ? nullptr : &it->second;
}

std::uint8_t FakePlatform::readKey() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  // Looked up before keysRead goes up, so the hook for 0 runs ahead of the first key. The hook may
  // also add to keys and so supply the very key being waited for.
  auto change = beforeKey.find(keysRead);
  if (change != beforeKey.end()) {
    change->second();
  }
  ++keysRead;
  std::uint8_t k = 27;
  // Judged before a key is taken: with keys "Y" and keysEndInput set, the read that gives Y leaves
  // this false, and the next one, which gives 27, makes it true.
  keyboardEnded_ = keysEndInput && nextKey_ >= keys.size();
  if (nextKey_ < keys.size()) {
    k = static_cast<std::uint8_t>(keys[nextKey_++]);
  }
  events.push_back("key:" + std::string(1, static_cast<char>(k)));
  return k;
}

void FakePlatform::writeOut(const char* text, std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  out.append(text, count);
  events.push_back("out:" + std::string(text, count));
}

void FakePlatform::writeErr(const char* text, std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  err.append(text, count);
  events.push_back("err:" + std::string(text, count));
}

void FakePlatform::clearPromptRow() {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  events.push_back("clear");
}

FileHandle FakePlatform::openInputFile(const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  const std::string k = key(name);
  if (files.count(k) == 0) {
    failed(k, ENOENT);
    return noFile;
  }
  const FileHandle handle = nextHandle_++;
  open_[handle] = OpenFile{k, 0, false};
  return handle;
}

// An output that happens to bear a listed name is not a stream; the list counts only for handles
// opened for reading.
bool FakePlatform::isStream(FileHandle file) {
  OpenFile* f = find(file);
  return f != nullptr && !f->writable && streams.count(f->name) != 0;
}

FileHandle FakePlatform::createOutputFile(const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  const std::string k = key(name);
  // Recorded before the outcome is known, so a refused create appears among the events as well.
  events.push_back("create:" + k);
  // An existing file is never emptied or replaced: the caller has to delete it first. When both
  // conditions hold, the reason is EEXIST.
  if (files.count(k) != 0 || createFails.count(k) != 0) {
    failed(k, files.count(k) != 0 ? EEXIST : EACCES);
    return noFile;
  }
  files[k] = "";
  // Remembered even after the file is deleted, which is why the users of created_ also look the
  // name up in files.
  created_.insert(k);
  const FileHandle handle = nextHandle_++;
  open_[handle] = OpenFile{k, 0, true};
  return handle;
}

FileHandle FakePlatform::createScratchFile(const char* besideName) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  events.push_back(std::string("scratch:") + besideName);
  if (scratchFails) {
    failed("scratch", ENOSPC);
    return noFile;
  }
  const FileHandle handle = nextHandle_++;
  // The handle makes the name unique: the first handle given out is 3, so a scratch file opened
  // first is "scratch:3". It is not entered in created_, so the cleanup at exit does not consider
  // it.
  const std::string name = "scratch:" + std::to_string(handle);
  files[name] = "";
  open_[handle] = OpenFile{name, 0, true, true};
  return handle;
}

bool FakePlatform::fileExists(const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return files.count(key(name)) != 0;
}

bool FakePlatform::createdByThisRun(const char* name) {
  return created_.count(key(name)) != 0 && files.count(key(name)) != 0;
}

bool FakePlatform::directoryExists(const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  return directories.count(key(name)) != 0;
}

// Sameness is equality of stored names, and the name must still exist: once a file is deleted, an
// open handle on it matches nothing.
bool FakePlatform::isSameFile(const char* name, FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  const OpenFile* f = find(file);
  return f != nullptr && f->name == key(name) && files.count(f->name) != 0;
}

bool FakePlatform::deleteFile(const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  const std::string k = key(name);
  events.push_back("delete:" + k);
  if (deleteFails.count(k) != 0) {
    failed(k, EACCES);
    return false;
  }
  if (files.erase(k) == 0) {
    failed(k, ENOENT);
    return false;
  }
  return true;
}

std::int64_t FakePlatform::readFile(FileHandle file, void* into,
                                    std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  // Handles opened for writing are refused here, scratch files included; those are read back
  // through readAt.
  if (f == nullptr || f->writable) {
    failedWith_ = EBADF;
    return -1;
  }
  // Must run before the contents and their size are looked at, so that a change made by the hook
  // already counts for this read.
  if (beforeRead) {
    beforeRead(f->name, f->position);
  }
  const std::string& data = files[f->name];
  auto fail = readFailsAt.find(f->name);
  const auto size = static_cast<std::int64_t>(data.size());
  // At or beyond the end this comes to 0, the usual sign of end of file, and not to a negative
  // count.
  std::int64_t n =
      std::min<std::int64_t>(static_cast<std::int64_t>(count),
                             std::max<std::int64_t>(0, size - f->position));
  // With 40 listed, a read of 50 at position 30 gives 10 bytes and drops the entry, so the next
  // read goes on from 40. A read that starts exactly at 40 gives 0 once, which looks like the end
  // of the file.
  auto early = endsOnceAt.find(f->name);
  if (early != endsOnceAt.end() && f->position + n >= early->second &&
      f->position <= early->second) {
    n = early->second - f->position;
    endsOnceAt.erase(early);
  }
  // The listed offset is the first byte that cannot be read: with 100 listed, 10 bytes at 90
  // succeed and one more at 100 fails. A failed read hands over nothing and leaves the position.
  // This follows the shortening above, so a read cut short before the offset still succeeds.
  if (fail != readFailsAt.end() && f->position + n > fail->second) {
    failed(f->name, EIO);
    return -1;
  }
  std::memcpy(into, data.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}

std::int64_t FakePlatform::writeFile(FileHandle file, const void* from,
                                     std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr || !f->writable) {
    // Writing to noFile fails without a reason, so failureReason then gives null.
    failedWith_ = file == noFile ? 0 : EBADF;
    return -1;
  }
  auto n = static_cast<std::int64_t>(count);
  // A full disk shortens the write and sets the reason, yet the call still returns the count that
  // fitted, which may be 0. The caller has to compare it with what it asked for.
  if (n > spaceLeft) {
    n = spaceLeft;
    failed(f->name, ENOSPC);
  }
  const std::uint64_t size = files[f->name].size();
  const std::uint64_t limit = sizeLimitOf(f->name);
  // With a limit of 100 and 90 bytes present, 10 more fit. The test keeps the unsigned subtraction
  // from wrapping when a file is already larger than its limit.
  const std::uint64_t room = limit > size ? limit - size : 0;
  if (static_cast<std::uint64_t>(n) > room) {
    n = static_cast<std::int64_t>(room);
    failed(f->name, EFBIG);
  }
  spaceLeft -= n;
  // At the position, as a real file takes it: a join that rebuilds seeks
  // past a hole it fills later.
  std::string& bytes = files[f->name];
  const auto at = static_cast<std::size_t>(f->position);
  if (at == bytes.size()) {
    bytes.append(static_cast<const char*>(from), static_cast<std::size_t>(n));
  } else {
    // The string must reach the position first, since replace throws when it starts beyond the
    // end. Writing 3 bytes at 10 into a file of 4 makes it 13 long, with zeros from 4 to 9.
    if (bytes.size() < at + static_cast<std::size_t>(n)) {
      bytes.resize(at + static_cast<std::size_t>(n));
    }
    bytes.replace(at, static_cast<std::size_t>(n),
                  static_cast<const char*>(from), static_cast<std::size_t>(n));
  }
  f->position += n;
  largestWrite = std::max(largestWrite, n);
  return n;
}

std::int64_t FakePlatform::seekToEnd(FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr || isStream(file)) {
    return -1;
  }
  f->position = static_cast<std::int64_t>(files[f->name].size());
  return f->position;
}

bool FakePlatform::seekToStart(FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr || isStream(file)) {
    return false;
  }
  f->position = 0;
  return true;
}

bool FakePlatform::closeFile(FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  // Closing noFile succeeds and records nothing, so a caller may close a file it never got.
  if (file == noFile) {
    return true;
  }
  OpenFile* f = find(file);
  if (f == nullptr) {
    return false;
  }
  // Copied because erasing the entry below destroys the string that f points to.
  const std::string name = f->name;
  if (f->scratch) {
    files.erase(name);
  }
  // The handle is gone even when the close is then reported as failed, so closing it again would
  // find nothing.
  open_.erase(file);
  events.push_back("close:" + name);
  if (closeFails.count(name) != 0) {
    failed(name, EIO);
    return false;
  }
  return true;
}

const char* FakePlatform::failureReason() {
  return failedWith_ != 0 ? std::strerror(failedWith_) : nullptr;
}

// A number listed by the test wins over the usual one; a listed 0 makes the call fail with no
// reason to show.
void FakePlatform::failed(const std::string& name, int usual) {
  auto it = failureErrors.find(name);
  failedWith_ = it != failureErrors.end() ? it->second : usual;
}

bool FakePlatform::flushToMedium(FileHandle file, const char* name) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  events.push_back("flush:" + key(name));
  if (find(file) == nullptr || flushFails.count(key(name)) != 0) {
    failed(key(name), EIO);
    return false;
  }
  return true;
}

std::size_t FakePlatform::maxCopyRange() {
  return copyRangeEnabled ? copyRangeLimit : 0;
}

// The contract of the real one: everything is read before anything is
// written, so a copy either moves all, or stops where the output stopped
// taking bytes, or moves nothing and leaves both positions alone.
std::int64_t FakePlatform::copyRange(FileHandle from, FileHandle to,
                                     std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  // While copying is disabled the limit is 0, so a request for bytes ends here, but it is counted
  // as too large only when copying is enabled.
  if (count > maxCopyRange()) {
    copiesAboveLimit += copyRangeEnabled ? 1 : 0;
    return -1;
  }
  OpenFile* in = find(from);
  OpenFile* outFile = find(to);
  if (count == 0 || in == nullptr || outFile == nullptr || !outFile->writable ||
      isStream(from)) {
    return -1;
  }
  std::string bytes(count, '\0');
  const auto wanted = static_cast<std::int64_t>(count);
  const std::int64_t got = readFile(from, bytes.data(), count);
  if (got != wanted) {
    // The short read has already moved the position; taking it back lets the caller read the same
    // bytes again by other means.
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

// The contract of the real one: the bytes the output did not take stay in
// the stream, and a refusal moves nothing more.
Platform::StreamMoved FakePlatform::moveStream(FileHandle from, FileHandle to,
                                               std::size_t count) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  StreamMoved moved;
  OpenFile* in = find(from);
  if (!spliceEnabled || in == nullptr || !isStream(from)) {
    ++splicesRefused;
    return moved;
  }
  // What may still be moved before refusal sets in. With spliceRefusedAfter at 1000 and 900 moved,
  // a request for 300 moves 100 and ends as refused; the next request moves nothing and is counted
  // in splicesRefused.
  const std::int64_t allowed = spliceRefusedAfter - bytesSpliced;
  if (allowed <= 0) {
    ++splicesRefused;
    return moved;
  }
  const auto wanted =
      std::min<std::int64_t>(static_cast<std::int64_t>(count), allowed);
  std::string bytes(static_cast<std::size_t>(wanted), '\0');
  const std::int64_t got =
      readFile(from, bytes.data(), static_cast<std::size_t>(wanted));
  if (got < 0) {
    moved.end = StreamMoveEnd::readFailed;
    return moved;
  }
  const std::int64_t put =
      got > 0 ? writeFile(to, bytes.data(), static_cast<std::size_t>(got)) : 0;
  moved.bytes = std::max<std::int64_t>(put, 0);
  // Bytes read but not written go back to the stream, so a later read finds them first.
  in->position -= got - moved.bytes;
  bytesSpliced += moved.bytes;
  // The order matters: a write that fell short is reported even if the stream also ended. An empty
  // read counts as a write of 0, so it comes out as streamEnded.
  moved.end = put != got     ? StreamMoveEnd::writeFailed
              : got < wanted ? StreamMoveEnd::streamEnded
              : wanted < static_cast<std::int64_t>(count)
                  ? StreamMoveEnd::refused
                  : StreamMoveEnd::whole;
  return moved;
}

DriveSpace FakePlatform::queryDriveSpace(std::uint8_t drive) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  events.push_back("query:" + std::to_string(drive));
  auto it = drives.find(drive);
  if (it == drives.end()) {
    DriveSpace none;
    // A drive that does not exist is marked in this field; the call itself has no other way to
    // fail.
    none.sectorsPerCluster = noSuchDrive;
    return none;
  }
  return it->second;
}

std::uint64_t FakePlatform::largestFileOnDrive(std::uint8_t drive) {
  events.push_back("limit:" + std::to_string(drive));
  auto it = largestFile.find(drive);
  return it == largestFile.end() ? noFileSizeLimit : it->second;
}

DriveEntryKind FakePlatform::inspectDriveEntry(std::uint8_t drive,
                                               char* leadsTo,
                                               std::size_t room) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  const auto it = driveEntryKinds.find(drive);
  const DriveEntryKind kind =
      it == driveEntryKinds.end() ? DriveEntryKind::leadsToFolder : it->second;
  // Written whatever the outcome, so leadsTo needs room for at least one character. A target that
  // does not fit is left out whole, not cut: "/mnt/stick" has 10 characters and needs a room of
  // 11.
  leadsTo[0] = '\0';
  if (kind != DriveEntryKind::missing && driveTarget.size() < room) {
    std::memcpy(leadsTo, driveTarget.c_str(), driveTarget.size() + 1);
  }
  return kind;
}

bool FakePlatform::driveIsMountPoint(std::uint8_t drive) {
  events.push_back("mounted:" + std::to_string(drive));
  return mountPoints.count(drive) != 0;
}

std::uint64_t FakePlatform::sizeLimitOf(const std::string& name) const {
  // Only names that begin with an upper-case drive letter and a colon can have a limit; "B:X"
  // looks up drive 2. Stored names have already been through key.
  if (name.size() < 2 || name[1] != ':' || name[0] < 'A' || name[0] > 'Z') {
    return noFileSizeLimit;
  }
  auto it = largestFile.find(static_cast<std::uint8_t>(name[0] - 'A' + 1));
  return it == largestFile.end() ? noFileSizeLimit : it->second;
}

void* FakePlatform::obtainMemory(std::size_t size) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  if (memoryRefused && memoryRefused(size)) {
    return nullptr;
  }
  void* block = std::malloc(size);
  // Kept so that the destructor can free what the program still holds when an exit unwinds past
  // its own clean-up.
  blocks_.insert(block);
  return block;
}

void FakePlatform::giveBackMemory(void* block) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  blocks_.erase(block);
  std::free(block);
}

void FakePlatform::exitProcess(int status) {
  // A copy ends the run only once its workers have ended.
  joinWorkers();
  // Only status 1 cleans up, and only files still empty: a created file that received even one
  // byte stays.
  if (status == 1) {
    for (const std::string& name : created_) {
      auto it = files.find(name);
      if (it != files.end() && it->second.empty()) {
        files.erase(it);
        events.push_back("removed:" + name);
      }
    }
  }
  // Unwinds through the program's own frames to run or runProgram, so it has to be called on the
  // thread that entered there; an exception leaving a worker would end the process.
  throw FakeExit{status};
}

int FakePlatform::sideBySideWorkers(FileHandle, FileHandle, std::int64_t,
                                    int pieces, bool) {
  return std::min(sideBySideWorkerCount, pieces);
}

FileHandle FakePlatform::reopenToReadBack(FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (!readBackOpens || f == nullptr) {
    return noFile;
  }
  const FileHandle handle = nextHandle_++;
  // A separate read-only handle on the same name: it sees bytes as the workers write them, and
  // readAt accepts it where it refuses the output handle.
  open_[handle] = OpenFile{f->name, 0, false};
  ++readBacksOpened;
  return handle;
}

void FakePlatform::closeReadBack(FileHandle file) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  open_.erase(file);
}

const char* FakePlatform::loadSha256() { return loadSha256Library(); }

void FakePlatform::sha256Start(Sha256State& state) {
  // The qualifier is needed: the bare name would find this member and call itself without end.
  fenwix::sha256Start(state);
}

void FakePlatform::sha256Add(Sha256State& state, const void* bytes,
                             std::size_t count) {
  sha256Update(state, bytes, count);
}

void FakePlatform::sha256Finish(Sha256State& state, std::uint8_t* digest) {
  fenwix::sha256Finish(state, digest);
}

int FakePlatform::startWorkers(int count, void (*work)(void*), void* context) {
  // The caller must go by the returned count, which may be lower than asked for, or 0 when
  // threadsToHave is 0.
  count = std::min(count, threadsToHave);
  if (count > 0) {
    const std::lock_guard<std::recursive_mutex> hold(lock_);
    ++sideBySideRuns;
  }
  for (int i = 0; i < count; ++i) {
    workers_.emplace_back(work, context);
  }
  return count;
}

// Takes no lock, because a worker may need it to finish and would then never end. Clearing the
// list makes a second call harmless.
void FakePlatform::joinWorkers() {
  for (std::thread& worker : workers_) {
    worker.join();
  }
  workers_.clear();
}

// Returns at once if the counter no longer equals seen, so a change made just before the call is
// not missed. The lock is not taken here, as waiting with it would hold up the threads that are to
// make the change.
void FakePlatform::waitForChange(const std::atomic<std::uint32_t>& counter,
                                 std::uint32_t seen) {
  counter.wait(seen, std::memory_order_acquire);
}

void FakePlatform::wakeAllWaiting(std::atomic<std::uint32_t>& counter) {
  counter.notify_all();
}

std::int64_t FakePlatform::copyAt(FileHandle from, std::int64_t fromOffset,
                                  FileHandle to, std::int64_t toOffset,
                                  std::size_t count, int) {
  // What reading the bytes and writing them would give: a read that fails
  // copies nothing, a full disk copies what fits.
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  std::string bytes(count, '\0');
  // Both halves run under one hold of the lock, so no other worker's call falls between them.
  // Reading at the end of the input gives 0, which is reported as -1 like a failure.
  const std::int64_t got = readAt(from, bytes.data(), count, fromOffset);
  if (got <= 0) {
    return -1;
  }
  return writeAt(to, bytes.data(), static_cast<std::size_t>(got), toOffset);
}

std::int64_t FakePlatform::readAt(FileHandle file, void* into,
                                  std::size_t count, std::int64_t offset) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  // A piece's output handle cannot be read, but a scratch file can, as it is written and read back
  // through one handle.
  if (f == nullptr || (f->writable && !f->scratch)) {
    return -1;
  }
  if (beforeRead) {
    beforeRead(f->name, offset);
  }
  const std::string& data = files[f->name];
  const auto size = static_cast<std::int64_t>(data.size());
  const std::int64_t n =
      std::min<std::int64_t>(static_cast<std::int64_t>(count),
                             std::max<std::int64_t>(0, size - offset));
  auto fail = readFailsAt.find(f->name);
  if (fail != readFailsAt.end() && offset + n > fail->second) {
    failed(f->name, EIO);
    return -1;
  }
  std::memcpy(into, data.data() + offset, static_cast<std::size_t>(n));
  return n;
}

std::int64_t FakePlatform::writeAt(FileHandle file, const void* from,
                                   std::size_t count, std::int64_t offset) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr || !f->writable) {
    return -1;
  }
  auto n = static_cast<std::int64_t>(count);
  if (n > spaceLeft) {
    n = spaceLeft;
    failed(f->name, ENOSPC);
  }
  spaceLeft -= n;
  std::string& data = files[f->name];
  const auto end = static_cast<std::size_t>(offset + n);
  if (data.size() < end) {
    // Workers may finish out of order: 50 bytes written at 100 into an empty file make it 150
    // long, with zeros up to 100 until the earlier part arrives.
    data.resize(end, '\0');
  }
  std::memcpy(data.data() + offset, from, static_cast<std::size_t>(n));
  largestWrite = std::max(largestWrite, n);
  // Unlike writeFile, a full disk that takes nothing gives -1 here; 0 is returned only when 0
  // bytes were asked for.
  return n > 0 || count == 0 ? n : -1;
}

bool FakePlatform::seekTo(FileHandle file, std::int64_t offset) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr) {
    return false;
  }
  f->position = offset;
  return true;
}

bool FakePlatform::truncateFile(FileHandle file, std::int64_t length) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  OpenFile* f = find(file);
  if (f == nullptr || !f->writable) {
    return false;
  }
  // Can lengthen as well as shorten, filling with zeros. The handle's position and spaceLeft stay
  // as they were.
  files[f->name].resize(static_cast<std::size_t>(length));
  return true;
}

bool FakePlatform::guardPieces(const char* const* names, const std::int64_t*,
                               int count, const FileHandle*,
                               const std::atomic<int>*,
                               const std::atomic<std::int64_t>*) {
  const std::lock_guard<std::recursive_mutex> hold(lock_);
  // Copies the texts, so the caller's array need not outlive the call, and replaces the names of
  // an earlier guard.
  guardedNames.assign(names, names + count);
  return true;
}

// Leaves guardedNames in place so that a test can still read them after the run.
void FakePlatform::unguardPieces() {}

}  // namespace fenwix::testing
