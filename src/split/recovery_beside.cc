#include "split/recovery_beside.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/par2_checksums.h"
#include "split/par2_set.h"
#include "split/piece_sums.h"
#include "split/recovery_files.h"
#include "split/recovery_volumes.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

// A window of the slices is folded in stripes, each under a lock of its
// own, so that the readers that reach one window together fold into
// different parts of it instead of waiting for each other.
constexpr std::size_t stripeBytes = 64 * 1024;
constexpr std::size_t stripesInWindow = 16;
// Windows of the slices held at once: the readers may run this many
// windows ahead of the slowest volume's hash.
constexpr std::uint32_t ringSlots = 4;
// The windows of the slices and the readers' buffers together, within the
// set's memory with room for the rest of the run.
constexpr std::size_t windowMemory = 48u << 20;

constexpr std::uint32_t retired = UINT32_MAX;

// The threads of the folding: at most this many hash the volumes, and
// with the readers no more than a group of threads holds.
constexpr int mostHashers = 16;
constexpr int maxThreads = 64;

// A lock whose waiters sleep: 0 free, 1 held, 2 held with waiters.
void lock(Platform& os, std::atomic<std::uint32_t>& state) {
  std::uint32_t seen = 0;
  if (state.compare_exchange_strong(seen, 1, std::memory_order_acquire)) {
    return;
  }
  if (seen != 2) {
    seen = state.exchange(2, std::memory_order_acquire);
  }
  while (seen != 0) {
    os.waitForChange(state, 2);
    seen = state.exchange(2, std::memory_order_acquire);
  }
}

bool tryLock(std::atomic<std::uint32_t>& state) {
  std::uint32_t seen = 0;
  return state.compare_exchange_strong(seen, 1, std::memory_order_acquire);
}

void unlock(Platform& os, std::atomic<std::uint32_t>& state) {
  if (state.exchange(0, std::memory_order_release) == 2) {
    os.wakeAllWaiting(state);
  }
}

// One window of every slice in memory: which window it holds now, the
// pieces still to be folded into it and the volumes still to hash and
// write it. Once both are done it is cleared for the window ringSlots on.
struct Slot {
  std::atomic<std::uint32_t> window{retired};
  std::atomic<std::uint32_t> folding{0};
  std::atomic<std::uint32_t> hashing{0};
  std::atomic<std::uint32_t> locks[stripesInWindow];
  std::uint8_t* slices = nullptr;  // volumes windows, one after the other
};

}  // namespace

struct RecoveryBeside {
  Platform* os = nullptr;
  RecoveryFiles* files = nullptr;  // the set, its files and their names
  FileHandle input = noFile;       // a handle of the folding's own
  // The input's last change when the folding began: the workers copy the
  // input at other moments than the readers read it, so a set folded from
  // an input written in between would not be the set of the pieces.
  std::int64_t inputChanged = -1;
  std::int64_t* starts = nullptr;
  char* names = nullptr;  // the pieces' complete names, one after the other
  Par2PieceChecksums* checksums = nullptr;
  Md5Stream* hashes = nullptr;  // each volume's recovery packet's
  std::uint32_t volumes = 0;
  std::uint32_t windows = 0;
  std::size_t window = 0;
  std::uint8_t* buffers = nullptr;  // a window for each reader
  Slot slots[ringSlots];
  // For each volume the next window to hash and write.
  std::atomic<std::uint32_t>* nextWindow = nullptr;
  // The first threads read and fold; the others each hash and write the
  // windows of every hashers-th volume, so that a volume's windows, which
  // its hash takes in order, never hold up a reader.
  std::atomic<std::uint32_t> readers{0};
  std::atomic<std::uint32_t> hashers{0};
  std::atomic<std::uint32_t> nextThread{0};
  std::atomic<std::uint32_t> go{0};
  // Grows at every change a waiting thread may wait for.
  std::atomic<std::uint32_t> progress{0};
  std::atomic<bool> failed{false};
  void* block = nullptr;  // where the arrays above live
};

namespace {

std::uint64_t pieceLength(const RecoveryBeside& b, std::size_t piece) {
  return b.files->set.pieces[piece].length;
}

std::uint64_t windowOffset(const RecoveryBeside& b, std::uint32_t w) {
  return static_cast<std::uint64_t>(w) * b.window;
}

// The bytes of window w of the slices: the window, or what is left of it.
std::size_t windowLength(const RecoveryBeside& b, std::uint32_t w) {
  const std::uint64_t left = b.files->set.sliceSize - windowOffset(b, w);
  return left < b.window ? static_cast<std::size_t>(left) : b.window;
}

std::size_t bytesOfPieceIn(const RecoveryBeside& b, std::size_t piece,
                           std::uint32_t w) {
  const std::uint64_t length = pieceLength(b, piece);
  const std::uint64_t offset = windowOffset(b, w);
  if (offset >= length) {
    return 0;
  }
  const std::uint64_t left = length - offset;
  return left < b.window ? static_cast<std::size_t>(left) : b.window;
}

std::uint32_t piecesIn(const RecoveryBeside& b, std::uint32_t w) {
  std::uint32_t count = 0;
  for (std::size_t p = 0; p < b.files->set.pieceCount; ++p) {
    count += bytesOfPieceIn(b, p, w) > 0 ? 1u : 0u;
  }
  return count;
}

void tellProgress(RecoveryBeside& b) {
  b.progress.fetch_add(1, std::memory_order_acq_rel);
  b.os->wakeAllWaiting(b.progress);
}

void fail(RecoveryBeside& b) {
  b.failed.store(true, std::memory_order_release);
  tellProgress(b);
}

// Clears the slot for window w, or retires it past the last window.
void holdWindow(RecoveryBeside& b, Slot& slot, std::uint32_t w) {
  if (w >= b.windows) {
    slot.window.store(retired, std::memory_order_release);
    return;
  }
  std::memset(slot.slices, 0, b.volumes * b.window);
  slot.folding.store(piecesIn(b, w), std::memory_order_relaxed);
  slot.hashing.store(b.volumes, std::memory_order_relaxed);
  slot.window.store(w, std::memory_order_release);
}

// Hashes and writes the next window of volume j while it is folded
// whole; true when any was. Only one thread hashes a volume.
bool hashWhatIsFolded(RecoveryBeside& b, std::uint32_t j) {
  bool any = false;
  for (std::uint32_t w = b.nextWindow[j].load(std::memory_order_relaxed);
       w < b.windows; ++w) {
    Slot& slot = b.slots[w % ringSlots];
    if (b.failed.load(std::memory_order_acquire) ||
        slot.window.load(std::memory_order_acquire) != w ||
        slot.folding.load(std::memory_order_acquire) != 0) {
      break;
    }
    const std::uint8_t* slice = slot.slices + j * b.window;
    const std::size_t length = windowLength(b, w);
    b.hashes[j].add(slice, length);
    const std::int64_t at =
        par2SliceStartInVolume + static_cast<std::int64_t>(windowOffset(b, w));
    if (b.os->writeAt(b.files->files[1 + j], slice, length, at) !=
        static_cast<std::int64_t>(length)) {
      fail(b);
      return true;
    }
    b.nextWindow[j].store(w + 1, std::memory_order_release);
    if (slot.hashing.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      holdWindow(b, slot, w + ringSlots);
    }
    tellProgress(b);
    any = true;
  }
  return any;
}

// One hasher: its volumes' windows, in order, as they are folded whole.
void hashVolumes(RecoveryBeside& b, std::uint32_t hasher) {
  const std::uint32_t hashers = b.hashers.load(std::memory_order_acquire);
  for (;;) {
    const std::uint32_t seen = b.progress.load(std::memory_order_acquire);
    bool any = false;
    bool left = false;
    for (std::uint32_t j = hasher; j < b.volumes; j += hashers) {
      any = hashWhatIsFolded(b, j) || any;
      left =
          left || b.nextWindow[j].load(std::memory_order_relaxed) < b.windows;
    }
    if (!left || b.failed.load(std::memory_order_acquire)) {
      return;
    }
    if (!any) {
      b.os->waitForChange(b.progress, seen);
    }
  }
}

// Waits until the slot of window w holds it; false when the folding
// failed.
bool waitForWindow(RecoveryBeside& b, std::uint32_t w) {
  const Slot& slot = b.slots[w % ringSlots];
  for (;;) {
    const std::uint32_t seen = b.progress.load(std::memory_order_acquire);
    if (b.failed.load(std::memory_order_acquire)) {
      return false;
    }
    if (slot.window.load(std::memory_order_acquire) == w) {
      return true;
    }
    b.os->waitForChange(b.progress, seen);
  }
}

// Folds count bytes of piece's window into the slot, stripe by stripe:
// first those whose lock is free, starting at a stripe of the piece's
// own, then the rest as their locks come free.
void foldIntoSlot(RecoveryBeside& b, Slot& slot, std::size_t piece,
                  const std::uint8_t* bytes, std::size_t count) {
  const std::size_t stripes = (count + stripeBytes - 1) / stripeBytes;
  std::uint8_t* slices[mostRecoveryVolumes];
  std::uint32_t done = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < stripes; ++i) {
      const std::size_t s = (piece + i) % stripes;
      if ((done & (1u << s)) != 0) {
        continue;
      }
      if (pass == 0 && !tryLock(slot.locks[s])) {
        continue;
      }
      if (pass == 1) {
        lock(*b.os, slot.locks[s]);
      }
      const std::size_t from = s * stripeBytes;
      const std::size_t part =
          count - from < stripeBytes ? count - from : stripeBytes;
      for (std::uint32_t j = 0; j < b.volumes; ++j) {
        slices[j] = slot.slices + j * b.window + from;
      }
      par2FoldWindow(b.files->set, piece, bytes + from, part, slices, 0,
                     b.volumes);
      unlock(*b.os, slot.locks[s]);
      done |= 1u << s;
    }
  }
}

// One reader: its share of the pieces, window after window, each window
// read, taken into the piece's checksums and folded.
void readAndFold(RecoveryBeside& b, std::uint32_t reader) {
  const std::uint32_t readers = b.readers.load(std::memory_order_acquire);
  std::uint8_t* buffer = b.buffers + reader * b.window;
  const std::size_t pieces = b.files->set.pieceCount;
  for (std::uint32_t w = 0; w < b.windows; ++w) {
    for (std::size_t p = reader; p < pieces; p += readers) {
      const std::size_t count = bytesOfPieceIn(b, p, w);
      if (count == 0) {
        continue;
      }
      const std::int64_t at =
          b.starts[p] + static_cast<std::int64_t>(windowOffset(b, w));
      if (b.os->readAt(b.input, buffer, count, at) !=
              static_cast<std::int64_t>(count) ||
          !waitForWindow(b, w)) {
        fail(b);
        return;
      }
      b.checksums[p].add(buffer, count);
      Slot& slot = b.slots[w % ringSlots];
      foldIntoSlot(b, slot, p, buffer, count);
      if (slot.folding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        tellProgress(b);
      }
      if (bytesOfPieceIn(b, p, w + 1) == 0) {
        // The piece is read: its sums are finished here and now, so that
        // the padding a shorter piece's slice hash goes on over (a quarter
        // of a slice for the usual last piece) is hashed while the other
        // readers still read, not after them all.
        b.files->sums[p] = b.checksums[p].finish(b.files->set.sliceSize);
      }
    }
  }
}

void foldOrHash(void* context) {
  RecoveryBeside& b = *static_cast<RecoveryBeside*>(context);
  while (b.go.load(std::memory_order_acquire) == 0) {
    b.os->waitForChange(b.go, 0);
  }
  if (b.failed.load(std::memory_order_acquire)) {
    return;  // nothing was set up for them
  }
  const std::uint32_t thread = b.nextThread.fetch_add(1);
  const std::uint32_t readers = b.readers.load(std::memory_order_acquire);
  if (thread < readers) {
    readAndFold(b, thread);
  } else {
    hashVolumes(b, thread - readers);
  }
}

std::size_t rounded(std::size_t size) {
  const std::size_t unit = alignof(std::max_align_t);
  return (size + unit - 1) / unit * unit;
}

// As large as the memory allows for every reader's window and the ring of
// the slices' windows, in whole stripes, and no larger than a slice.
std::size_t windowFor(std::uint64_t sliceSize, std::uint32_t volumes,
                      std::uint32_t readers) {
  const std::size_t most = stripesInWindow * stripeBytes;
  std::size_t window = windowMemory / (ringSlots * volumes + readers);
  window = window > most ? most : window / stripeBytes * stripeBytes;
  if (window < stripeBytes) {
    window = stripeBytes;
  }
  const std::uint64_t whole =
      (sliceSize + stripeBytes - 1) / stripeBytes * stripeBytes;
  return whole < window ? static_cast<std::size_t>(whole) : window;
}

// Gives back everything the folding holds; with dropSet also its files,
// which then never take their names.
void letGoOf(Platform& os, RecoveryBeside* b, bool dropSet) {
  if (b->input != noFile) {
    os.closeReadBack(b->input);
  }
  RecoveryFiles* files = b->files;
  if (files != nullptr && dropSet) {
    for (std::uint32_t i = 0; i <= b->volumes; ++i) {
      if (files->files[i] != noFile) {
        os.abandonPiece(files->files[i], files->names[i]);
      }
    }
    forgetPar2Set(os, files->set);
    os.giveBackMemory(files->sums);
    os.giveBackMemory(files);
  }
  os.giveBackMemory(b->block);
  b->~RecoveryBeside();
  os.giveBackMemory(b);
}

// Takes each piece's bare name, length and first 16 KiB into the set and
// plans it; false when a read of the input fails or comes up short.
bool planSet(RecoveryBeside& b, const PlannedSeries& series) {
  Par2Set& set = b.files->set;
  auto* start = static_cast<std::uint8_t*>(b.os->obtainMemory(par2First16k));
  if (start == nullptr) {
    return false;
  }
  bool read = true;
  for (std::size_t p = 0; p < set.pieceCount && read; ++p) {
    Par2Piece& piece = set.pieces[p];
    const char* bare = lastPartOf(series.names[p]);
    std::memcpy(piece.name, bare, std::strlen(bare) + 1);
    piece.length = static_cast<std::uint64_t>(series.lengths[p]);
    const std::size_t want = piece.length < par2First16k
                                 ? static_cast<std::size_t>(piece.length)
                                 : par2First16k;
    read = want == 0 || b.os->readAt(b.input, start, want, series.starts[p]) ==
                            static_cast<std::int64_t>(want);
    piece.first16kMd5 = md5Of(start, want);
  }
  b.os->giveBackMemory(start);
  if (read) {
    planPar2Set(set);
  }
  return read;
}

// The arrays of the folding, in one block.
bool layOut(RecoveryBeside& b, const PlannedSeries& series,
            std::uint32_t readers) {
  const auto pieces = static_cast<std::size_t>(series.count);
  std::size_t namesSize = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    namesSize += std::strlen(series.names[p]) + 1;
  }
  const std::size_t sliceBytes = b.volumes * b.window;
  const std::size_t size =
      rounded(pieces * sizeof(std::int64_t)) + rounded(namesSize) +
      rounded(pieces * sizeof(Par2PieceChecksums)) +
      rounded(b.volumes * sizeof(Md5Stream)) +
      rounded(b.volumes * sizeof(std::atomic<std::uint32_t>)) +
      ringSlots * rounded(sliceBytes) + readers * rounded(b.window);
  auto* at = static_cast<std::uint8_t*>(b.os->obtainMemory(size));
  if (at == nullptr) {
    return false;
  }
  b.block = at;
  auto carve = [&at](std::size_t bytes) {
    std::uint8_t* part = at;
    at += rounded(bytes);
    return part;
  };
  b.starts =
      reinterpret_cast<std::int64_t*>(carve(pieces * sizeof(std::int64_t)));
  b.names = reinterpret_cast<char*>(carve(namesSize));
  b.checksums = reinterpret_cast<Par2PieceChecksums*>(
      carve(pieces * sizeof(Par2PieceChecksums)));
  b.hashes = reinterpret_cast<Md5Stream*>(carve(b.volumes * sizeof(Md5Stream)));
  b.nextWindow = reinterpret_cast<std::atomic<std::uint32_t>*>(
      carve(b.volumes * sizeof(std::atomic<std::uint32_t>)));
  for (Slot& slot : b.slots) {
    slot.slices = carve(sliceBytes);
    for (auto& state : slot.locks) {
      state.store(0, std::memory_order_relaxed);
    }
  }
  b.buffers = carve(readers * b.window);
  char* name = b.names;
  for (std::size_t p = 0; p < pieces; ++p) {
    b.starts[p] = series.starts[p];
    const std::size_t length = std::strlen(series.names[p]) + 1;
    std::memcpy(name, series.names[p], length);
    name += length;
    new (&b.checksums[p]) Par2PieceChecksums;
  }
  for (std::uint32_t j = 0; j < b.volumes; ++j) {
    new (&b.hashes[j]) Md5Stream(par2RecoveryHash(b.files->set, j));
    new (&b.nextWindow[j]) std::atomic<std::uint32_t>(0);
  }
  return true;
}

// The set is written while the pieces are: only where the filesystem has
// room for both, so that a set that does not fit fails after the pieces,
// as the set made from them would, and never takes a piece's room.
bool roomForAll(const SplitJob& job, Platform& os, const Par2Set& set,
                const PlannedSeries& series) {
  std::uint64_t needed = 0;
  for (int p = 0; p < series.count; ++p) {
    needed += static_cast<std::uint64_t>(series.lengths[p]);
  }
  const std::uint64_t describing = par2DescriptionSize(set);
  needed += (1 + job.recoveryCount) * describing +
            job.recoveryCount * (par2RecoveryStartSize + set.sliceSize);
  const std::int64_t free = os.freeBytesBeside(job.output);
  return free >= 0 && static_cast<std::uint64_t>(free) >= needed;
}

// Everything the readers work on; false when any part of it cannot be
// had.
bool setUp(SplitJob& job, Platform& os, RecoveryBeside& b, FileHandle input,
           const PlannedSeries& series, std::uint32_t readers) {
  b.volumes = job.recoveryCount;
  b.input = os.reopenToReadBack(input);
  auto* files =
      static_cast<RecoveryFiles*>(os.obtainMemory(sizeof(RecoveryFiles)));
  if (files != nullptr) {
    new (files) RecoveryFiles;
    for (FileHandle& file : files->files) {
      file = noFile;
    }
    files->sums = static_cast<Par2PieceSums*>(os.obtainMemory(
        static_cast<std::size_t>(series.count) * sizeof(Par2PieceSums)));
    if (files->sums == nullptr ||
        !startPar2Set(os, static_cast<std::size_t>(series.count), files->set)) {
      os.giveBackMemory(files->sums);
      os.giveBackMemory(files);
      files = nullptr;
    }
  }
  b.files = files;
  b.inputChanged = os.lastChangeOf(b.input);
  if (b.input == noFile || b.inputChanged < 0 || files == nullptr ||
      !planSet(b, series)) {
    return false;
  }
  if (!roomForAll(job, os, files->set, series)) {
    return false;
  }
  b.window = windowFor(files->set.sliceSize, b.volumes, readers);
  b.windows = static_cast<std::uint32_t>((files->set.sliceSize + b.window - 1) /
                                         b.window);
  if (!layOut(b, series, readers) ||
      createSetFiles(job, os, *files, series.names[0]) >= 0) {
    // A file that cannot be had here is met again, in its place, by the
    // set made after the copy; those made go with the folding.
    return false;
  }
  for (std::uint32_t i = 0; i < ringSlots; ++i) {
    holdWindow(b, b.slots[i], i);
  }
  return true;
}

// The pieces listed are the pieces planned, name for name and length for
// length.
bool listedAsPlanned(SplitJob& job, Platform& os, const RecoveryBeside& b) {
  const Par2Set& set = b.files->set;
  if (static_cast<std::size_t>(listedPieces(job)) != set.pieceCount) {
    return false;
  }
  const char* planned = b.names;
  for (std::size_t p = 0; p < set.pieceCount; ++p) {
    char name[nameBufferSize];
    listedPieceName(job, static_cast<int>(p), name);
    if (std::strcmp(name, planned) != 0) {
      return false;
    }
    planned += std::strlen(planned) + 1;
    const FileHandle file = os.openSeriesFile(name);
    const std::int64_t length = file == noFile ? -1 : os.seekToEnd(file);
    os.closeFile(file);
    if (length != static_cast<std::int64_t>(set.pieces[p].length)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void foldRecoveryBeside(SplitJob& job, Platform& os, FileHandle input,
                        const PlannedSeries& series) {
  if (job.recoveryCount == 0 || job.floppyPause ||
      job.recoveryBeside != nullptr || series.count < 1 ||
      static_cast<std::size_t>(series.count) > par2MostPieces) {
    return;
  }
  auto* b =
      static_cast<RecoveryBeside*>(os.obtainMemory(sizeof(RecoveryBeside)));
  if (b == nullptr) {
    return;
  }
  new (b) RecoveryBeside;
  b->os = &os;
  // The threads first, waiting: where none can be had, no file is made.
  // A reader for each piece and a hasher for each volume, as the cores
  // allow; at least one of each.
  const int cpus = os.usableCpuCount();
  const int volumes = job.recoveryCount;
  int hashers = volumes < cpus ? volumes : cpus;
  hashers = hashers < mostHashers ? hashers : mostHashers;
  int readers = series.count < cpus ? series.count : cpus;
  readers = readers < maxThreads - hashers ? readers : maxThreads - hashers;
  const int started = os.startFolders(
      (readers < 1 ? 1 : readers) + (hashers < 1 ? 1 : hashers), foldOrHash, b);
  if (started == 0) {
    letGoOf(os, b, true);
    return;
  }
  if (started < 2) {
    // One thread cannot both read and hash without holding up the other.
    b->failed.store(true, std::memory_order_release);
    b->go.store(1, std::memory_order_release);
    os.wakeAllWaiting(b->go);
    os.joinFolders();
    letGoOf(os, b, true);
    return;
  }
  hashers = hashers < started / 2 ? (hashers < 1 ? 1 : hashers) : started / 2;
  b->hashers.store(static_cast<std::uint32_t>(hashers),
                   std::memory_order_relaxed);
  const auto readerCount = static_cast<std::uint32_t>(started - hashers);
  if (!setUp(job, os, *b, input, series, readerCount)) {
    b->failed.store(true, std::memory_order_release);
  }
  b->readers.store(readerCount, std::memory_order_release);
  b->go.store(1, std::memory_order_release);
  os.wakeAllWaiting(b->go);
  if (b->failed.load(std::memory_order_acquire)) {
    os.joinFolders();
    letGoOf(os, b, true);
    return;
  }
  job.recoveryBeside = b;
}

bool takeRecoveryFoldedBeside(SplitJob& job, Platform& os) {
  RecoveryBeside* b = job.recoveryBeside;
  if (b == nullptr) {
    return false;
  }
  os.joinFolders();
  job.recoveryBeside = nullptr;
  if (b->failed.load(std::memory_order_acquire) ||
      os.lastChangeOf(b->input) != b->inputChanged ||
      !listedAsPlanned(job, os, *b)) {
    letGoOf(os, b, true);
    return false;
  }
  RecoveryFiles* files = b->files;
  const Par2Set& set = files->set;
  for (std::size_t p = 0; p < set.pieceCount; ++p) {
    if (set.pieces[p].length == 0) {
      files->sums[p] = b->checksums[p].finish(set.sliceSize);  // never read
    }
  }
  writeVolumePackets(job, os, set, files->sums, files->files + 1,
                     files->volumeNames, 0, b->volumes, b->hashes);
  writeRecoveryIndex(job, os, set, files->sums, files->files[0],
                     files->names[0]);
  job.recovery = files;
  letGoOf(os, b, false);
  return true;
}

}  // namespace fenwix
