#include "split/piece_sums.h"

#include <atomic>
#include <cstring>
#include <new>

#include "job/errors.h"
#include "split/join_series.h"
#include "text/sums_list.h"

namespace fenwix {

// Everything the run's thread and the hashers share: the pieces in number
// order, opened again for reading, and their digests as they come.
struct PieceSums {
  Platform* os = nullptr;
  // The folder of the pieces, as a prefix of their names.
  char folder[nameBufferSize];
  // Left uninitialised: each entry is written before it is read, and
  // pages never touched cost no memory.
  char names[mostListedPieces][longestListedName + 1];
  FileHandle files[mostListedPieces];
  std::uint8_t digests[mostListedPieces][digestBytes];
  // Why hashing a piece failed (taken on its hasher's thread).
  const char* reasons[mostListedPieces];
  // 0 while a piece waits for its digest, 1 once it is there, 2 when the
  // piece could not be read.
  std::atomic<std::uint32_t> states[mostListedPieces] = {};
  // Pieces given so far (the run's thread), and of them the first whose
  // file is still open.
  int count = 0;
  int open = 0;
  // What the hashers watch: the pieces handed over, the next one a hasher
  // takes, and a count that moves at every change, to wait on.
  std::atomic<int> handedOver{0};
  std::atomic<int> nextTaken{0};
  std::atomic<bool> closing{false};
  std::atomic<std::uint32_t> changes{0};
  int hashers = 0;
  // The piece still open that its writer hashed as far as expectedBytes,
  // and the hash so far.
  bool expecting = false;
  char expectedName[nameBufferSize];
  std::int64_t expectedBytes = 0;
  Sha256State expectedState;
};

namespace {

// Each hasher reads its piece in blocks of this size: a read from the page
// cache costs little beside hashing 32 KiB, and a dozen hashers then hold
// well under a megabyte between them.
constexpr std::size_t hashBlock = 32 * 1024;
// Side by side, most pieces close together once the workers are done, so
// the hashers are as many as the cores up to this many: more gain little
// and cost memory.
constexpr int mostHashers = 12;

// 64 hex digits, two spaces, the name and a line end.
constexpr std::size_t longestLine = digestHexChars + 2 + longestListedName + 1;

void announceChange(PieceSums& sums) {
  sums.changes.fetch_add(1, std::memory_order_release);
  sums.os->wakeAllWaiting(sums.changes);
}

void finishPiece(PieceSums& sums, int index, std::uint32_t state) {
  sums.states[index].store(state, std::memory_order_release);
  sums.os->wakeAllWaiting(sums.states[index]);
}

// One piece, read through from its start without moving its position.
void hashOnePiece(PieceSums& sums, int index, void* block) {
  Platform& os = *sums.os;
  Sha256State state;
  os.sha256Start(state);
  for (std::int64_t offset = 0;;) {
    const std::int64_t got =
        os.readAt(sums.files[index], block, hashBlock, offset);
    if (got < 0) {
      sums.reasons[index] = os.failureReason();
      finishPiece(sums, index, 2);
      return;
    }
    if (got == 0) {
      break;
    }
    os.sha256Add(state, block, static_cast<std::size_t>(got));
    offset += got;
  }
  os.sha256Finish(state, sums.digests[index]);
  finishPiece(sums, index, 1);
}

// True once piece index is handed over; false when the list is closing
// and it never will be.
bool waitForPiece(PieceSums& sums, int index) {
  for (;;) {
    const std::uint32_t seen = sums.changes.load(std::memory_order_acquire);
    if (sums.handedOver.load(std::memory_order_acquire) > index) {
      return true;
    }
    if (sums.closing.load(std::memory_order_acquire)) {
      return false;
    }
    sums.os->waitForChange(sums.changes, seen);
  }
}

// A hasher: takes the next piece, waits until the copy hands it over,
// hashes it, and so on until the list closes.
void hashPieces(void* context) {
  auto& sums = *static_cast<PieceSums*>(context);
  void* block = nullptr;
  for (int index = sums.nextTaken.fetch_add(1);
       index < mostListedPieces && waitForPiece(sums, index);
       index = sums.nextTaken.fetch_add(1)) {
    if (sums.states[index].load(std::memory_order_acquire) != 0) {
      continue;  // hashed already, by the worker that wrote it
    }
    if (block == nullptr) {
      block = sums.os->obtainMemory(hashBlock);
    }
    if (block == nullptr) {
      sums.reasons[index] = "out of memory";
      finishPiece(sums, index, 2);
    } else {
      hashOnePiece(sums, index, block);
    }
  }
  sums.os->giveBackMemory(block);
}

void pieceName(const PieceSums& sums, int index, char (&name)[nameBufferSize]) {
  std::strcpy(name, sums.folder);
  std::strcat(name, sums.names[index]);
}

// Closes the files of the pieces already hashed, from the first still
// open, so that a long series never holds a descriptor per piece.
void closeHashed(PieceSums& sums) {
  Platform& os = *sums.os;
  while (sums.open < sums.count &&
         sums.states[sums.open].load(std::memory_order_acquire) != 0) {
    if (sums.files[sums.open] != noFile) {
      os.closeFile(sums.files[sums.open]);
      sums.files[sums.open] = noFile;
    }
    ++sums.open;
  }
}

// A piece waits for its hasher with its file open. Hashers that fall
// behind the copy (a loaded machine, a slow disk) would let the open
// files of a long series pile up to the descriptor limit: past this many
// the copy waits for the oldest.
constexpr int mostQueuedPieces = 32;

void waitForRoomToQueue(PieceSums& sums) {
  closeHashed(sums);
  while (sums.count - sums.open >= mostQueuedPieces) {
    sums.os->waitForChange(sums.states[sums.open], 0);
    closeHashed(sums);
  }
}

// Waits for every digest so far; a piece that could not be read back ends
// the run, naming it.
void waitForDigests(SplitJob& job, PieceSums& sums) {
  for (int i = 0; i < sums.count; ++i) {
    while (sums.states[i].load(std::memory_order_acquire) == 0) {
      sums.os->waitForChange(sums.states[i], 0);
    }
    if (sums.states[i].load(std::memory_order_acquire) != 1) {
      char name[nameBufferSize];
      pieceName(sums, i, name);
      failWithReason(job, *sums.os, RunEndingError::ReadFailed, name,
                     sums.reasons[i]);
    }
  }
  closeHashed(sums);
}

// Writes the lines of the pieces so far into the file named; the file is
// put on its medium first when flush, and named only once it is whole.
void writeList(SplitJob& job, PieceSums& sums, const char* listName,
               bool flush) {
  Platform& os = *sums.os;
  const FileHandle file = os.createWholeOutputFile(listName);
  if (file == noFile) {
    failCall(job, os, RunEndingError::WriteFailed, listName);
  }
  char line[longestLine + 1];
  for (int i = 0; i < sums.count; ++i) {
    char hex[digestHexChars + 1];
    digestToHex(sums.digests[i], hex);
    std::strcpy(line, hex);
    std::strcat(line, "  ");
    std::strcat(line, sums.names[i]);
    std::strcat(line, "\n");
    const std::size_t length = std::strlen(line);
    if (os.writeFile(file, line, length) != static_cast<std::int64_t>(length)) {
      failCall(job, os, RunEndingError::WriteFailed, listName);
    }
  }
  if (flush && !os.flushToMedium(file, listName)) {
    failCall(job, os, RunEndingError::WriteFailed, listName);
  }
  if (!os.closeFile(file)) {
    failCall(job, os, RunEndingError::WriteFailed, listName);
  }
}

// Removes the list so far this run wrote under name, as a newer list takes
// its place; a file of that name from elsewhere stays, and the write that
// follows fails on it.
void removeOwnSoFar(SplitJob& job, Platform& os, const char* name) {
  if (!os.fileExists(name) || !os.createdByThisRun(name)) {
    return;
  }
  if (!os.deleteFile(name)) {
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
}

std::size_t lastNumberOf(const char* pieceName) {
  const std::size_t length = std::strlen(pieceName);
  if (length < 3) {
    return 1;
  }
  const char* digits = pieceName + length - 3;
  return static_cast<std::size_t>((digits[0] - '0') * 100 +
                                  (digits[1] - '0') * 10 + (digits[2] - '0'));
}

}  // namespace

void sumsListName(const char* pieceName, bool soFar,
                  char (&name)[nameBufferSize]) {
  name[0] = '\0';
  const std::size_t stem = stemLengthOfPiece(pieceName);
  const char* ending = soFar ? soFarListEnding : wholeListEnding;
  const std::size_t endingLength = std::strlen(ending);
  if (stem == 0 || stem + endingLength >= sizeof name) {
    return;
  }
  std::memcpy(name, pieceName, stem);
  std::memcpy(name + stem, ending, endingLength + 1);
}

bool nameBreaksListLine(const char* name) {
  return std::strpbrk(name, "\n\r") != nullptr;
}

void startSums(SplitJob& job, Platform& os) {
  const char* missing = os.loadSha256();
  if (missing != nullptr) {
    failWithReason(job, os, RunEndingError::WriteFailed, "SHA-256", missing);
  }
  void* memory = os.obtainMemory(sizeof(PieceSums));
  if (memory == nullptr) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  auto* sums = new (memory) PieceSums;
  sums->os = &os;
  job.sums = sums;
  int hashers = os.usableCpuCount();
  if (job.fileCount > 0 && job.fileCount < hashers) {
    hashers = job.fileCount;
  }
  if (hashers > mostHashers) {
    hashers = mostHashers;
  }
  sums->hashers = os.startHashers(hashers < 1 ? 1 : hashers, hashPieces, sums);
}

namespace {

// Takes the next place in the list for the piece of this name; a list
// that cannot hold it ends the run.
int listPiece(SplitJob& job, Platform& os, const char* name) {
  PieceSums& sums = *job.sums;
  const int index = sums.count;
  const char* bare = lastPartOf(name);
  if (index >= mostListedPieces || std::strlen(bare) > longestListedName) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  if (index == 0) {
    const auto folderLength = static_cast<std::size_t>(bare - name);
    std::memcpy(sums.folder, name, folderLength);
    sums.folder[folderLength] = '\0';
  }
  std::strcpy(sums.names[index], bare);
  return index;
}

// Hands over a piece whose state is already final, so that no hasher
// takes it to read.
void handOverDone(PieceSums& sums, int index, std::uint32_t state) {
  sums.files[index] = noFile;
  finishPiece(sums, index, state);
  sums.count = index + 1;
  if (sums.hashers > 0) {
    sums.handedOver.store(sums.count, std::memory_order_release);
    announceChange(sums);
  }
  closeHashed(sums);
}

// The hash of the expected piece, taken up where its writer left it over
// the bytes written past that; false when it is not that piece.
bool finishExpected(SplitJob& job, Platform& os, const char* name) {
  PieceSums& sums = *job.sums;
  if (!sums.expecting) {
    return false;
  }
  sums.expecting = false;
  if (std::strcmp(name, sums.expectedName) != 0 ||
      job.pieceBytes < sums.expectedBytes) {
    return false;
  }
  const int index = listPiece(job, os, name);
  const FileHandle file = os.openSeriesFile(name);
  if (file == noFile) {
    failCall(job, os, RunEndingError::ReadFailed, name);
  }
  void* block = os.obtainMemory(hashBlock);
  if (block == nullptr) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  std::uint32_t state = 1;
  for (std::int64_t offset = sums.expectedBytes;;) {
    const std::int64_t got = os.readAt(file, block, hashBlock, offset);
    if (got < 0) {
      sums.reasons[index] = os.failureReason();
      state = 2;
      break;
    }
    if (got == 0) {
      break;
    }
    os.sha256Add(sums.expectedState, block, static_cast<std::size_t>(got));
    offset += got;
  }
  os.giveBackMemory(block);
  os.closeFile(file);
  os.sha256Finish(sums.expectedState, sums.digests[index]);
  handOverDone(sums, index, state);
  return true;
}

}  // namespace

void sumHashedPiece(SplitJob& job, Platform& os, const char* name,
                    const std::uint8_t* digest) {
  PieceSums& sums = *job.sums;
  const int index = listPiece(job, os, name);
  std::memcpy(sums.digests[index], digest, digestBytes);
  handOverDone(sums, index, 1);
}

void expectHashedPiece(SplitJob& job, const char* name,
                       const Sha256State& state, std::int64_t hashedBytes) {
  PieceSums& sums = *job.sums;
  if (std::strlen(name) >= sizeof sums.expectedName) {
    return;
  }
  std::strcpy(sums.expectedName, name);
  sums.expectedState = state;
  sums.expectedBytes = hashedBytes;
  sums.expecting = true;
}

void sumPiece(SplitJob& job, Platform& os, const char* name) {
  if (finishExpected(job, os, name)) {
    return;
  }
  PieceSums& sums = *job.sums;
  waitForRoomToQueue(sums);
  const int index = listPiece(job, os, name);
  sums.files[index] = os.openSeriesFile(name);
  if (sums.files[index] == noFile) {
    failCall(job, os, RunEndingError::ReadFailed, name);
  }
  sums.count = index + 1;
  if (sums.hashers == 0) {
    // No thread to be had: the hash runs here, before the copy goes on.
    void* block = os.obtainMemory(hashBlock);
    if (block == nullptr) {
      failRun(job, os, RunEndingError::WriteFailed);
    }
    hashOnePiece(sums, index, block);
    os.giveBackMemory(block);
  } else {
    sums.handedOver.store(sums.count, std::memory_order_release);
    announceChange(sums);
  }
  closeHashed(sums);
}

void writeSumsSoFar(SplitJob& job, Platform& os) {
  PieceSums& sums = *job.sums;
  if (sums.count == 0) {
    return;
  }
  waitForDigests(job, sums);
  char name[nameBufferSize];
  char last[nameBufferSize];
  pieceName(sums, sums.count - 1, last);
  sumsListName(last, true, name);
  removeOwnSoFar(job, os, name);
  writeList(job, sums, name, true);
}

void finishSums(SplitJob& job, Platform& os) {
  PieceSums& sums = *job.sums;
  waitForDigests(job, sums);
  sums.closing.store(true, std::memory_order_release);
  announceChange(sums);
  if (sums.hashers > 0) {
    os.joinHashers();
  }
  if (sums.count == 0) {
    return;
  }
  char last[nameBufferSize];
  char name[nameBufferSize];
  pieceName(sums, sums.count - 1, last);
  // The medium of the last piece gets the whole list in place of the one
  // so far.
  char soFar[nameBufferSize];
  sumsListName(last, false, name);
  sumsListName(last, true, soFar);
  removeOwnSoFar(job, os, soFar);
  writeList(job, sums, name, job.floppyPause);
}

std::int64_t sumsReserve(const SplitJob& job, std::uint64_t allocationUnit) {
  const std::size_t bare = std::strlen(lastPartOf(job.outputName));
  // The pieces before this one, this one, and those the numbering still
  // allows after it.
  std::size_t lines = job.outputsOpened + (999 - lastNumberOf(job.outputName));
  if (job.fileCount > 0) {
    lines = static_cast<std::size_t>(job.fileCount);
  }
  const std::size_t lineBytes = digestHexChars + 2 + bare + 1;
  return static_cast<std::int64_t>(lines * lineBytes + allocationUnit);
}

void waitForListedPieces(SplitJob& job) { waitForDigests(job, *job.sums); }

int listedPieces(const SplitJob& job) { return job.sums->count; }

void listedPieceName(const SplitJob& job, int index,
                     char (&name)[nameBufferSize]) {
  pieceName(*job.sums, index, name);
}

}  // namespace fenwix
