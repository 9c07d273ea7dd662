#include "split/par2_rebuild.h"

#include <atomic>
#include <cstring>

#include "platform/par2_checksums.h"
#include "split/gf16.h"

namespace fenwix {

namespace {

// Every non-zero element a has a^65535 = 1, so a^65534 is its inverse.
std::uint16_t gfInverse(std::uint16_t value) { return gfPower(value, 65534); }

// The most threads one window is shared out to.
constexpr int mostThreads = 16;

// What one rebuild holds: the recovery slices it solves from, the
// inverse, the window buffers and the hashes of the pieces it writes.
struct Rebuild {
  Platform* os = nullptr;
  const Par2Reading* set = nullptr;
  RebuildPiece* pieces = nullptr;
  const FileHandle* volumes = nullptr;
  FileHandle output = noFile;
  int lostCount = 0;
  std::uint32_t lostRanks[par2MostReadSlices] = {};
  const Par2SliceAt* slices[par2MostReadSlices] = {};
  // inverse[c * lostCount + r]: what the equation of slice r adds to the
  // lost piece c.
  std::uint16_t* inverse = nullptr;
  // lostCount windows each: the equations' sums, and the lost pieces'
  // bytes solved from them; one more window to read the whole pieces
  // into, a part of it for each thread.
  std::uint8_t* accumulators = nullptr;
  std::uint8_t* solved = nullptr;
  std::uint8_t* reads = nullptr;
  std::size_t windowSize = 0;
  Sha256State* shas = nullptr;
  Md5Stream* md5s = nullptr;

  // The window under way: where it starts in the slices, its bytes, and
  // the parts the threads take one by one (parts first, then one task
  // for each lost piece's write, SHA-256 and MD5).
  std::uint64_t offset = 0;
  std::size_t count = 0;
  std::size_t partSize = 0;
  int partCount = 0;
  std::atomic<int> nextTask{0};
  std::atomic<bool> readFailed{false};
  std::atomic<bool> writeFailed{false};
  // Why the first write that failed did, taken on its thread.
  std::atomic<const char*> writeReason{nullptr};
};

bool isLost(const RebuildPiece& piece) {
  return piece.file == noFile && piece.name == nullptr;
}

std::size_t smaller(std::uint64_t a, std::size_t b) {
  return a < b ? static_cast<std::size_t>(a) : b;
}

// Takes as many recovery slices as pieces are lost, each whole by its MD5
// where checkWhole (a read of the whole slice, so done only when a
// rebuild from unchecked slices failed); false when there are too few.
bool chooseSlices(int volumeCount, bool checkWhole, Rebuild& work) {
  const Par2Reading& set = *work.set;
  int taken = 0;
  for (int i = 0; i < set.sliceCount && taken < work.lostCount; ++i) {
    const Par2SliceAt& slice = set.slices[i];
    if (slice.volume < 0 || slice.volume >= volumeCount ||
        work.volumes[slice.volume] == noFile) {
      continue;
    }
    if (!checkWhole ||
        par2SliceIsWhole(*work.os, work.volumes[slice.volume], slice, set)) {
      work.slices[taken++] = &slice;
    }
  }
  return taken == work.lostCount;
}

// The equations: slice r is the sum over the pieces of piece * c^e, with
// c the piece's constant and e the slice's exponent. What the whole
// pieces add is folded in as they are read; the lost pieces' share is
// solved through the inverse of their part of the matrix.
bool solveForLost(Rebuild& work) {
  Platform& os = *work.os;
  const int size = work.lostCount;
  const std::size_t cells =
      static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  auto* matrix = static_cast<std::uint16_t*>(
      os.obtainMemory(cells * sizeof(std::uint16_t)));
  if (matrix == nullptr) {
    return false;
  }
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      matrix[r * size + c] =
          gfPower(gfSliceConstant(work.lostRanks[c]), work.slices[r]->exponent);
    }
  }
  const bool solved = gfInvertMatrix(matrix, work.inverse, size);
  os.giveBackMemory(matrix);
  return solved;
}

bool obtainBuffers(std::size_t memory, Rebuild& work) {
  Platform& os = *work.os;
  const auto count = static_cast<std::size_t>(work.lostCount);
  // Whole windows of 64 KiB, no larger than an even slice.
  std::size_t window = memory / (2 * count + 1) / 65536 * 65536;
  if (window == 0) {
    window = 65536;
  }
  const std::uint64_t sliceSize = work.set->sliceSize;
  work.windowSize = smaller(sliceSize + sliceSize % 2, window);
  work.inverse = static_cast<std::uint16_t*>(
      os.obtainMemory(count * count * sizeof(std::uint16_t)));
  work.accumulators =
      static_cast<std::uint8_t*>(os.obtainMemory(count * work.windowSize));
  work.solved =
      static_cast<std::uint8_t*>(os.obtainMemory(count * work.windowSize));
  work.reads = static_cast<std::uint8_t*>(os.obtainMemory(work.windowSize));
  work.shas =
      static_cast<Sha256State*>(os.obtainMemory(count * sizeof(Sha256State)));
  work.md5s =
      static_cast<Md5Stream*>(os.obtainMemory(count * sizeof(Md5Stream)));
  return work.inverse != nullptr && work.accumulators != nullptr &&
         work.solved != nullptr && work.reads != nullptr &&
         work.shas != nullptr && work.md5s != nullptr;
}

void giveBackBuffers(Rebuild& work) {
  Platform& os = *work.os;
  os.giveBackMemory(work.inverse);
  os.giveBackMemory(work.accumulators);
  os.giveBackMemory(work.solved);
  os.giveBackMemory(work.reads);
  os.giveBackMemory(work.shas);
  os.giveBackMemory(work.md5s);
}

// Reads count bytes at offset, exactly.
bool readExactly(Platform& os, FileHandle file, std::uint8_t* into,
                 std::size_t count, std::int64_t offset) {
  return count == 0 || os.readAt(file, into, count, offset) ==
                           static_cast<std::int64_t>(count);
}

// One part of the window (an even start, count bytes): the recovery
// slices' bytes, the whole pieces folded in, then each lost piece solved.
bool solvePart(Rebuild& work, std::size_t start, std::size_t count) {
  Platform& os = *work.os;
  const Par2Reading& set = *work.set;
  const std::uint64_t offset = work.offset + start;
  const auto at = static_cast<std::int64_t>(offset);
  const std::size_t window = work.count;
  for (int r = 0; r < work.lostCount; ++r) {
    const Par2SliceAt& slice = *work.slices[r];
    if (!readExactly(
            os, work.volumes[slice.volume],
            work.accumulators + static_cast<std::size_t>(r) * window + start,
            count, slice.packetStart + par2SliceDataOffset + at)) {
      return false;
    }
  }
  GfMultiplier multiplier;
  std::uint8_t* read = work.reads + start;
  for (std::uint32_t rank = 0; rank < set.fileCount; ++rank) {
    const Par2FileEntry& entry = set.files[rank];
    const RebuildPiece& piece = work.pieces[rank];
    if (isLost(piece) || entry.length <= offset) {
      continue;
    }
    const std::size_t bytes = smaller(entry.length - offset, count);
    const FileHandle file =
        piece.file != noFile ? piece.file : os.openSeriesFile(piece.name);
    const bool whole = file != noFile && readExactly(os, file, read, bytes,
                                                     at + piece.fileOffset);
    if (piece.file == noFile) {
      os.closeReadBack(file);  // a worker's: closeFile is the run's thread's
    }
    if (!whole) {
      return false;
    }
    const std::uint16_t constant = gfSliceConstant(rank);
    for (int r = 0; r < work.lostCount; ++r) {
      gfPrepareMultiplier(multiplier,
                          gfPower(constant, work.slices[r]->exponent));
      gfMultiplyAdd(
          work.accumulators + static_cast<std::size_t>(r) * window + start,
          read, bytes, multiplier);
    }
  }
  for (int c = 0; c < work.lostCount; ++c) {
    std::uint8_t* into =
        work.solved + static_cast<std::size_t>(c) * window + start;
    std::memset(into, 0, count);
    for (int r = 0; r < work.lostCount; ++r) {
      gfPrepareMultiplier(multiplier, work.inverse[c * work.lostCount + r]);
      gfMultiplyAdd(
          into,
          work.accumulators + static_cast<std::size_t>(r) * window + start,
          count, multiplier);
    }
  }
  return true;
}

// The bytes of lost piece c in the window under way.
std::size_t lostBytes(const Rebuild& work, int c) {
  const std::uint64_t length = work.set->files[work.lostRanks[c]].length;
  return length > work.offset ? smaller(length - work.offset, work.count) : 0;
}

// Task 3c + 0, 1, 2 of the window's second half: lost piece c's write,
// SHA-256 and MD5, side by side since each goes through the bytes alone.
void finishTask(Rebuild& work, int task) {
  const int c = task / 3;
  const std::size_t bytes = lostBytes(work, c);
  const std::uint8_t* solved =
      work.solved + static_cast<std::size_t>(c) * work.count;
  if (bytes == 0) {
    return;
  }
  switch (task % 3) {
    case 0: {
      const RebuildPiece& piece = work.pieces[work.lostRanks[c]];
      if (work.os->writeAt(
              work.output, solved, bytes,
              piece.outputOffset + static_cast<std::int64_t>(work.offset)) !=
          static_cast<std::int64_t>(bytes)) {
        const char* none = nullptr;
        work.writeReason.compare_exchange_strong(none,
                                                 work.os->failureReason());
        work.writeFailed.store(true);
      }
      break;
    }
    case 1:
      work.os->sha256Add(work.shas[c], solved, bytes);
      break;
    default:
      // The SHA-256 the list gives is check enough: the MD5, the slowest
      // of the three, is taken only where there is none.
      if (work.pieces[work.lostRanks[c]].expectedSha256 == nullptr) {
        work.md5s[c].add(solved, bytes);
      }
      break;
  }
}

// A thread of the window: parts while there are parts, then the tasks of
// the lost pieces once every part is solved (the caller starts the two
// halves apart, so that no task sees a part unsolved).
void solveParts(void* context) {
  auto& work = *static_cast<Rebuild*>(context);
  for (int part = work.nextTask.fetch_add(1); part < work.partCount;
       part = work.nextTask.fetch_add(1)) {
    const std::size_t start = static_cast<std::size_t>(part) * work.partSize;
    const std::size_t count = smaller(work.count - start, work.partSize);
    if (!solvePart(work, start, count)) {
      work.readFailed.store(true);
    }
  }
}

void finishLost(void* context) {
  auto& work = *static_cast<Rebuild*>(context);
  const int tasks = 3 * work.lostCount;
  for (int task = work.nextTask.fetch_add(1); task < tasks;
       task = work.nextTask.fetch_add(1)) {
    finishTask(work, task);
  }
}

// Runs work on up to count threads, here when none can be had.
void onThreads(Rebuild& work, int count, void (*task)(void*)) {
  work.nextTask.store(0);
  if (work.os->startWorkers(count, task, &work) == 0) {
    task(&work);
  }
  work.os->joinWorkers();
}

// Every window from the start of the slices to end, in order (the hashes
// take each lost piece's bytes in order).
RebuildResult rebuildWindows(Rebuild& work, std::uint64_t end) {
  int threads = work.os->usableCpuCount();
  threads = threads < 1 ? 1 : threads > mostThreads ? mostThreads : threads;
  for (int c = 0; c < work.lostCount; ++c) {
    work.os->sha256Start(work.shas[c]);
    work.md5s[c] = Md5Stream();
  }
  for (std::uint64_t offset = 0; offset < end; offset += work.windowSize) {
    work.offset = offset;
    work.count = smaller(end - offset, work.windowSize);
    // Even parts, at least 64 KiB, about one for each thread.
    std::size_t part =
        (work.count / static_cast<std::size_t>(threads) + 1) & ~std::size_t{1};
    part = part < 65536 ? 65536 : part;
    work.partSize = part;
    work.partCount = static_cast<int>((work.count + part - 1) / part);
    onThreads(work, work.partCount < threads ? work.partCount : threads,
              solveParts);
    if (work.readFailed.load()) {
      return RebuildResult::unreadable;
    }
    const int tasks = 3 * work.lostCount;
    onThreads(work, tasks < threads ? tasks : threads, finishLost);
    if (work.writeFailed.load()) {
      return RebuildResult::writeFailed;
    }
  }
  return RebuildResult::rebuilt;
}

// One rebuild from the slices chosen; true in matches of each lost piece
// whose bytes came out as the list or the set describes them.
RebuildResult rebuildFromSlices(Rebuild& work, std::uint64_t end) {
  if (!solveForLost(work)) {
    return RebuildResult::tooFewSlices;
  }
  const RebuildResult result = rebuildWindows(work, end);
  if (result != RebuildResult::rebuilt) {
    return result;
  }
  for (int c = 0; c < work.lostCount; ++c) {
    RebuildPiece& piece = work.pieces[work.lostRanks[c]];
    work.os->sha256Finish(work.shas[c], piece.sha256);
    const Md5Sum sum = work.md5s[c].finish();
    piece.matches =
        piece.expectedSha256 != nullptr
            ? std::memcmp(piece.sha256, piece.expectedSha256, 32) == 0
            : std::memcmp(sum.data(),
                          work.set->files[work.lostRanks[c]].fileMd5, 16) == 0;
  }
  return result;
}

bool everyLostPieceMatches(const Rebuild& work) {
  for (int c = 0; c < work.lostCount; ++c) {
    if (!work.pieces[work.lostRanks[c]].matches) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool gfInvertMatrix(std::uint16_t* matrix, std::uint16_t* inverse, int size) {
  const auto n = static_cast<std::size_t>(size);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c) {
      inverse[r * n + c] = r == c ? 1 : 0;
    }
  }
  // Gauss-Jordan: in a field of characteristic 2 adding and subtracting
  // are both XOR.
  for (std::size_t column = 0; column < n; ++column) {
    std::size_t pivot = column;
    while (pivot < n && matrix[pivot * n + column] == 0) {
      ++pivot;
    }
    if (pivot == n) {
      return false;
    }
    if (pivot != column) {
      for (std::size_t c = 0; c < n; ++c) {
        std::uint16_t held = matrix[pivot * n + c];
        matrix[pivot * n + c] = matrix[column * n + c];
        matrix[column * n + c] = held;
        held = inverse[pivot * n + c];
        inverse[pivot * n + c] = inverse[column * n + c];
        inverse[column * n + c] = held;
      }
    }
    const std::uint16_t scale = gfInverse(matrix[column * n + column]);
    for (std::size_t c = 0; c < n; ++c) {
      matrix[column * n + c] = gfMultiply(matrix[column * n + c], scale);
      inverse[column * n + c] = gfMultiply(inverse[column * n + c], scale);
    }
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint16_t factor = matrix[r * n + column];
      if (r == column || factor == 0) {
        continue;
      }
      for (std::size_t c = 0; c < n; ++c) {
        matrix[r * n + c] ^= gfMultiply(factor, matrix[column * n + c]);
        inverse[r * n + c] ^= gfMultiply(factor, inverse[column * n + c]);
      }
    }
  }
  return true;
}

RebuildResult rebuildLostPieces(Platform& os, const Par2Reading& set,
                                RebuildPiece* pieces, const FileHandle* volumes,
                                int volumeCount, FileHandle output,
                                const char*& reason, std::size_t memory) {
  Rebuild work;
  reason = nullptr;
  work.os = &os;
  work.set = &set;
  work.pieces = pieces;
  work.volumes = volumes;
  work.output = output;
  std::uint64_t end = 0;
  for (std::uint32_t rank = 0; rank < set.fileCount; ++rank) {
    if (!isLost(pieces[rank])) {
      continue;
    }
    if (work.lostCount == par2MostReadSlices) {
      return RebuildResult::tooFewSlices;
    }
    work.lostRanks[work.lostCount++] = rank;
    const std::uint64_t length = set.files[rank].length;
    end = length > end ? length : end;
  }
  if (work.lostCount == 0) {
    return RebuildResult::rebuilt;
  }
  // Words of two bytes: a lost piece of odd length ends inside one.
  end += end % 2;
  // The slices are taken unchecked first: reading each through for its
  // MD5 would cost as much as the rebuild, and the rebuilt pieces' own
  // MD5s show a damaged slice all the same. Only then are the slices
  // checked, and the rebuild made again from whole ones.
  if (!chooseSlices(volumeCount, false, work)) {
    return RebuildResult::tooFewSlices;
  }
  if (!obtainBuffers(memory, work)) {
    giveBackBuffers(work);
    return RebuildResult::outOfMemory;
  }
  RebuildResult result = rebuildFromSlices(work, end);
  if (result == RebuildResult::rebuilt && !everyLostPieceMatches(work)) {
    const Par2SliceAt* used[par2MostReadSlices];
    std::memcpy(used, work.slices, sizeof used);
    if (!chooseSlices(volumeCount, true, work)) {
      result = RebuildResult::tooFewSlices;
    } else if (std::memcmp(used, work.slices, sizeof used) != 0) {
      result = rebuildFromSlices(work, end);
    }
  }
  giveBackBuffers(work);
  reason = work.writeReason.load();
  return result;
}

}  // namespace fenwix
