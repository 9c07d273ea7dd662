#include "split/recovery_volumes.h"

#include <atomic>
#include <cstring>
#include <new>

#include "job/errors.h"

namespace fenwix {

namespace {

// The threads that read and fold: beyond this many the reads from the
// page cache, not the arithmetic, set the pace.
constexpr int mostFoldThreads = 16;
// What one thread folds of a window at a time, so that the threads share
// the window's slices however few pieces there are.
constexpr std::size_t foldChunk = 256 * 1024;
// Windows are whole multiples of this, so that every window and every
// chunk of one starts on a word of the slices.
constexpr std::size_t windowUnit = 64;
// Pieces opened by name are opened this many at a time for a window, so
// that a long series never holds a descriptor a piece.
constexpr std::size_t openAtOnce = 32;

// A failure on a worker's thread, kept until the run's thread can end the
// run with it: the first one wins.
struct Failure {
  std::atomic<bool> happened{false};
  RunEndingError code = RunEndingError::WriteFailed;
  const char* name = nullptr;
  const char* reason = nullptr;
};

void noteFailure(Failure& failure, RunEndingError code, const char* name,
                 const char* reason) {
  bool expected = false;
  if (failure.happened.compare_exchange_strong(expected, true,
                                               std::memory_order_acq_rel)) {
    failure.code = code;
    failure.name = name;
    failure.reason = reason;
  }
}

struct FoldRun;
using Task = void (*)(FoldRun&, std::size_t);

// Everything the threads of one volume run share. Between phases only the
// run's thread writes it.
struct FoldRun {
  Platform* os = nullptr;
  const Par2Set* set = nullptr;
  RecoveryInput input;
  Par2PieceChecksums* checksums = nullptr;  // nullptr: sums known
  const FileHandle* volumes = nullptr;
  const char* const* volumeNames = nullptr;
  std::uint32_t firstExponent = 0;
  std::uint32_t count = 0;
  Md5Stream* hashes = nullptr;  // one for each volume's packet
  // The window: its offset in every piece and slice, its length; each
  // piece's bytes of it and how many it has there.
  std::size_t window = 0;
  std::uint64_t offset = 0;
  std::size_t length = 0;
  std::uint8_t* data = nullptr;  // pieceCount windows
  // Two sets of count windows of the slices: while one window's slices
  // are hashed and written, the next window is read and folded into the
  // other set.
  std::uint8_t* slices[2] = {nullptr, nullptr};
  std::uint8_t* accumulators = nullptr;  // the set folded into now
  // The window of the slices to write in the next phase beside the reads:
  // where it is, and for how many volumes (0 for none).
  const std::uint8_t* writing = nullptr;
  std::uint64_t writeOffset = 0;
  std::size_t writeLength = 0;
  std::size_t writeTasks = 0;
  std::size_t* got = nullptr;
  FileHandle* files = nullptr;  // each piece's file for this window
  std::size_t firstPiece = 0;   // of the pieces read in this phase
  // The phase under way: its task and the next to take.
  Task task = nullptr;
  std::size_t taskCount = 0;
  std::atomic<std::size_t> nextTask{0};
  int helpers = 0;  // threads beside the run's own, once started
  Failure failure;
};

constexpr std::int64_t sliceStart = par2SliceStartInVolume;

std::size_t bytesOfPieceIn(const FoldRun& run, std::size_t piece) {
  const std::uint64_t length = run.set->pieces[piece].length;
  if (run.offset >= length) {
    return 0;
  }
  const std::uint64_t left = length - run.offset;
  return left < run.length ? static_cast<std::size_t>(left) : run.length;
}

void readWindowOfPiece(FoldRun& run, std::size_t task) {
  const std::size_t piece = run.firstPiece + task;
  const std::size_t want = bytesOfPieceIn(run, piece);
  std::uint8_t* into = run.data + piece * run.window;
  run.got[piece] = 0;
  if (want == 0) {
    return;
  }
  const std::int64_t got = run.os->readAt(
      run.files[piece], into, want,
      run.input.starts[piece] + static_cast<std::int64_t>(run.offset));
  if (got < 0) {
    noteFailure(run.failure, RunEndingError::ReadFailed, run.input.names[piece],
                run.os->failureReason());
    return;
  }
  if (static_cast<std::size_t>(got) != want) {
    // The set was planned from the piece's length: a piece that shrank
    // since would make a set that repairs nothing.
    noteFailure(run.failure, RunEndingError::ReadFailed, run.input.names[piece],
                "shorter than when it was written");
    return;
  }
  run.got[piece] = want;
  if (run.checksums != nullptr) {
    run.checksums[piece].add(into, want);
  }
}

void foldChunkOfWindow(FoldRun& run, std::size_t chunk) {
  const std::size_t from = chunk * foldChunk;
  const std::size_t to =
      run.length - from < foldChunk ? run.length : from + foldChunk;
  std::uint8_t* starts[mostRecoveryVolumes];
  for (std::uint32_t j = 0; j < run.count; ++j) {
    starts[j] = run.accumulators + j * run.window + from;
    std::memset(starts[j], 0, to - from);
  }
  for (std::size_t p = 0; p < run.set->pieceCount; ++p) {
    if (run.got[p] <= from) {
      continue;
    }
    const std::size_t end = run.got[p] < to ? run.got[p] : to;
    par2FoldWindow(*run.set, p, run.data + p * run.window + from, end - from,
                   starts, run.firstExponent, run.count);
  }
}

void writeWindowOfSlice(FoldRun& run, std::size_t volume) {
  const std::uint8_t* slice = run.writing + volume * run.window;
  run.hashes[volume].add(slice, run.writeLength);
  const std::int64_t at =
      sliceStart + static_cast<std::int64_t>(run.writeOffset);
  const std::int64_t put =
      run.os->writeAt(run.volumes[volume], slice, run.writeLength, at);
  if (put != static_cast<std::int64_t>(run.writeLength)) {
    noteFailure(run.failure, RunEndingError::WriteFailed,
                run.volumeNames[volume], run.os->failureReason());
  }
}

// The last window's slices are written while the pieces' next window is
// read: a volume's hash takes its windows in order, one a phase.
void writeOrRead(FoldRun& run, std::size_t task) {
  if (task < run.writeTasks) {
    writeWindowOfSlice(run, task);
  } else {
    readWindowOfPiece(run, task - run.writeTasks);
  }
}

void takeTasks(void* context) {
  auto& run = *static_cast<FoldRun*>(context);
  for (;;) {
    const std::size_t task =
        run.nextTask.fetch_add(1, std::memory_order_relaxed);
    if (task >= run.taskCount ||
        run.failure.happened.load(std::memory_order_acquire)) {
      return;
    }
    run.task(run, task);
  }
}

// Runs task(0) .. task(taskCount - 1) on the workers and this thread, and
// returns once all are done.
void runPhase(FoldRun& run, Task task, std::size_t taskCount) {
  run.task = task;
  run.taskCount = taskCount;
  run.nextTask.store(0, std::memory_order_relaxed);
  const int wanted = taskCount - 1 < static_cast<std::size_t>(run.helpers)
                         ? static_cast<int>(taskCount - 1)
                         : run.helpers;
  const int started =
      wanted > 0 ? run.os->startWorkers(wanted, takeTasks, &run) : 0;
  takeTasks(&run);
  if (started > 0) {
    run.os->joinWorkers();
  }
}

// The file of a piece to read from: its own, or the one opened by name
// for the window, on the run's thread.
FileHandle openForWindow(SplitJob& job, Platform& os,
                         const RecoveryInput& input, std::size_t piece) {
  if (input.files[piece] != noFile) {
    return input.files[piece];
  }
  const FileHandle file = os.openSeriesFile(input.names[piece]);
  if (file == noFile) {
    failCall(job, os, RunEndingError::ReadFailed, input.names[piece]);
  }
  return file;
}

void closeAfterWindow(Platform& os, const RecoveryInput& input,
                      std::size_t piece, FileHandle file) {
  if (input.files[piece] == noFile) {
    os.closeFile(file);
  }
}

void endOnFailure(SplitJob& job, Platform& os, const Failure& failure) {
  if (failure.happened.load(std::memory_order_acquire)) {
    failWithReason(job, os, failure.code, failure.name, failure.reason);
  }
}

// As long as the memory allows for every piece's window and two of every
// slice's, whole units, and no longer than a slice needs.
std::size_t windowFor(const Par2Set& set, std::uint32_t count,
                      std::size_t memory) {
  std::size_t window = memory / (set.pieceCount + 2 * count);
  window = window / windowUnit * windowUnit;
  if (window < windowUnit) {
    window = windowUnit;
  }
  const std::uint64_t whole =
      (set.sliceSize + windowUnit - 1) / windowUnit * windowUnit;
  return whole < window ? static_cast<std::size_t>(whole) : window;
}

void writeAllAt(SplitJob& job, Platform& os, FileHandle file,
                const std::uint8_t* bytes, std::size_t count,
                std::int64_t offset, const char* name) {
  if (os.writeAt(file, bytes, count, offset) !=
      static_cast<std::int64_t>(count)) {
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
}

}  // namespace

void* obtainOrEnd(SplitJob& job, Platform& os, std::size_t size) {
  void* block = os.obtainMemory(size);
  if (block == nullptr) {
    failWithReason(job, os, RunEndingError::WriteFailed, "recovery set",
                   "out of memory");
  }
  return block;
}

void readPieceStarts(SplitJob& job, Platform& os, Par2Set& set,
                     const RecoveryInput& input) {
  auto* start = static_cast<std::uint8_t*>(obtainOrEnd(job, os, par2First16k));
  for (std::size_t p = 0; p < set.pieceCount; ++p) {
    Par2Piece& piece = set.pieces[p];
    const std::size_t want = piece.length < par2First16k
                                 ? static_cast<std::size_t>(piece.length)
                                 : par2First16k;
    const FileHandle file = openForWindow(job, os, input, p);
    const std::int64_t got =
        want == 0 ? 0 : os.readAt(file, start, want, input.starts[p]);
    closeAfterWindow(os, input, p, file);
    if (got != static_cast<std::int64_t>(want)) {
      failWithReason(
          job, os, RunEndingError::ReadFailed, input.names[p],
          got < 0 ? os.failureReason() : "shorter than when it was written");
    }
    piece.first16kMd5 = md5Of(start, want);
  }
  os.giveBackMemory(start);
}

void writeRecoveryVolumes(SplitJob& job, Platform& os, const Par2Set& set,
                          const RecoveryInput& input, Par2PieceSums* sums,
                          bool takeSums, const FileHandle* volumes,
                          const char* const* volumeNames,
                          std::uint32_t firstExponent, std::uint32_t count,
                          std::size_t memory) {
  FoldRun run;
  run.os = &os;
  run.set = &set;
  run.input = input;
  run.volumes = volumes;
  run.volumeNames = volumeNames;
  run.firstExponent = firstExponent;
  run.count = count;
  run.window = windowFor(set, count, memory);
  int threads = os.usableCpuCount();
  threads = threads > mostFoldThreads ? mostFoldThreads : threads;
  run.helpers = threads > 1 ? threads - 1 : 0;

  const std::size_t pieces = set.pieceCount;
  auto* windows = static_cast<std::uint8_t*>(
      obtainOrEnd(job, os, (pieces + 2 * count) * run.window));
  run.data = windows;
  run.slices[0] = windows + pieces * run.window;
  run.slices[1] = run.slices[0] + count * run.window;
  run.got = static_cast<std::size_t*>(
      obtainOrEnd(job, os, pieces * sizeof(std::size_t)));
  run.files = static_cast<FileHandle*>(
      obtainOrEnd(job, os, pieces * sizeof(FileHandle)));
  run.hashes =
      static_cast<Md5Stream*>(obtainOrEnd(job, os, count * sizeof(Md5Stream)));
  for (std::uint32_t j = 0; j < count; ++j) {
    new (&run.hashes[j]) Md5Stream(par2RecoveryHash(set, firstExponent + j));
  }
  if (takeSums) {
    run.checksums = static_cast<Par2PieceChecksums*>(
        obtainOrEnd(job, os, pieces * sizeof(Par2PieceChecksums)));
    for (std::size_t p = 0; p < pieces; ++p) {
      new (&run.checksums[p]) Par2PieceChecksums;
    }
  }

  int folding = 0;
  for (run.offset = 0; run.offset < set.sliceSize; run.offset += run.window) {
    const std::uint64_t left = set.sliceSize - run.offset;
    run.length =
        left < run.window ? static_cast<std::size_t>(left) : run.window;
    for (run.firstPiece = 0; run.firstPiece < pieces;
         run.firstPiece += openAtOnce) {
      const std::size_t end = pieces - run.firstPiece < openAtOnce
                                  ? pieces
                                  : run.firstPiece + openAtOnce;
      for (std::size_t p = run.firstPiece; p < end; ++p) {
        run.files[p] = bytesOfPieceIn(run, p) == 0
                           ? noFile
                           : openForWindow(job, os, input, p);
      }
      runPhase(run, writeOrRead, run.writeTasks + end - run.firstPiece);
      run.writeTasks = 0;
      for (std::size_t p = run.firstPiece; p < end; ++p) {
        closeAfterWindow(os, input, p, run.files[p]);
      }
      endOnFailure(job, os, run.failure);
    }
    run.accumulators = run.slices[folding];
    runPhase(run, foldChunkOfWindow, (run.length + foldChunk - 1) / foldChunk);
    run.writing = run.accumulators;
    run.writeOffset = run.offset;
    run.writeLength = run.length;
    run.writeTasks = count;
    folding = 1 - folding;
  }
  runPhase(run, writeOrRead, run.writeTasks);
  endOnFailure(job, os, run.failure);

  if (takeSums) {
    for (std::size_t p = 0; p < pieces; ++p) {
      sums[p] = run.checksums[p].finish(set.sliceSize);
    }
    os.giveBackMemory(run.checksums);
  }
  writeVolumePackets(job, os, set, sums, volumes, volumeNames, firstExponent,
                     count, run.hashes);
  os.giveBackMemory(run.hashes);
  os.giveBackMemory(run.files);
  os.giveBackMemory(run.got);
  os.giveBackMemory(windows);
}

void writeVolumePackets(SplitJob& job, Platform& os, const Par2Set& set,
                        const Par2PieceSums* sums, const FileHandle* volumes,
                        const char* const* volumeNames,
                        std::uint32_t firstExponent, std::uint32_t count,
                        Md5Stream* sliceHashes) {
  const std::size_t describing = par2DescriptionSize(set);
  auto* packets = static_cast<std::uint8_t*>(obtainOrEnd(
      job, os,
      describing > par2RecoveryStartSize ? describing : par2RecoveryStartSize));
  for (std::uint32_t j = 0; j < count; ++j) {
    par2RecoveryPacketStart(set, firstExponent + j, sliceHashes[j].finish(),
                            packets);
    writeAllAt(job, os, volumes[j], packets, par2RecoveryStartSize, 0,
               volumeNames[j]);
  }
  par2DescriptionPackets(set, sums, packets);
  const auto after = sliceStart + static_cast<std::int64_t>(set.sliceSize);
  for (std::uint32_t j = 0; j < count; ++j) {
    writeAllAt(job, os, volumes[j], packets, describing, after, volumeNames[j]);
  }
  os.giveBackMemory(packets);
}

void writeRecoveryIndex(SplitJob& job, Platform& os, const Par2Set& set,
                        const Par2PieceSums* sums, FileHandle index,
                        const char* name) {
  const std::size_t describing = par2DescriptionSize(set);
  auto* packets = static_cast<std::uint8_t*>(obtainOrEnd(job, os, describing));
  par2DescriptionPackets(set, sums, packets);
  writeAllAt(job, os, index, packets, describing, 0, name);
  os.giveBackMemory(packets);
}

}  // namespace fenwix
