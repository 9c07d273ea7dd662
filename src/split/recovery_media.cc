#include "split/recovery_media.h"

#include <cstring>
#include <new>

#include "job/errors.h"
#include "platform/name_output.h"
#include "split/gf16.h"
#include "split/join_series.h"
#include "split/par2_set.h"
#include "split/piece_end.h"
#include "split/recovery_files.h"
#include "text/decimal.h"
#include "text/piece_name.h"
#include "text/sums_list.h"

namespace fenwix {

namespace {

// A piece is read back, and a window of the summed slice read and
// written, this many bytes at a time.
constexpr std::size_t readBackBlock = 64 * 1024;
// A recovery file from a regular input is made a window of this size at a
// time: every piece is read at the same offset and folded into it. Even,
// as the fold wants.
constexpr std::size_t sliceWindow = 256 * 1024;
// The creator packet's text is the engine's; a bound on it does for the
// room kept on FAT.
constexpr std::int64_t creatorBodyBound = 64;

}  // namespace

struct MediaRecovery {
  std::uint32_t files = 0;
  bool fromStream = false;
  // The pieces as they were written, in number order.
  int count = 0;
  Par2Piece pieces[mostListedPieces];
  Par2PieceChecksums checksums[mostListedPieces];
  Par2PieceSums sums[mostListedPieces];
  // Where each piece begins in a regular input.
  std::int64_t offsets[mostListedPieces];
  // The complete name of the last piece noted: the recovery files go
  // beside it.
  char lastPiece[nameBufferSize];
  // The XOR of a stream's pieces so far, summedLength bytes (the largest
  // piece rounded up to 4), and zeros after: in memory, summedRoom bytes
  // obtained, or in the temporary file once it grows past the memory
  // bound.
  std::uint8_t* summed = nullptr;
  std::int64_t summedRoom = 0;
  std::int64_t summedLength = 0;
  FileHandle summedFile = noFile;
  char summedName[nameBufferSize];
  // The piece read back, and a window of the summed slice.
  std::uint8_t block[readBackBlock];
  std::uint8_t window[readBackBlock];
  Par2Set set{};
  bool planned = false;
  std::uint8_t* description = nullptr;
  std::size_t descriptionSize = 0;
};

namespace {

std::int64_t roundedUpTo4(std::int64_t bytes) { return (bytes + 3) / 4 * 4; }

// The summed slice's temporary file, in the working folder: never on a
// medium, which leaves the drive at the next prompt. It has no name, so
// that nothing is left of it however the run ends.
bool createSummedFile(SplitJob& job, Platform& os, MediaRecovery& r) {
  std::strcpy(r.summedName, "the working folder");
  r.summedFile = os.createScratchFile(lastPartOf(job.outputName));
  return r.summedFile != noFile;
}

[[noreturn]] void failSummed(SplitJob& job, Platform& os, MediaRecovery& r) {
  failCall(job, os, RunEndingError::WriteFailed, r.summedName);
}

// The summed slice moves from memory into its file: what it holds so far
// is written there first.
void moveSummedToFile(SplitJob& job, Platform& os, MediaRecovery& r) {
  if (r.summedFile == noFile && !createSummedFile(job, os, r)) {
    failSummed(job, os, r);
  }
  const auto length = static_cast<std::size_t>(r.summedRoom);
  if (length > 0 && os.writeAt(r.summedFile, r.summed, length, 0) !=
                        static_cast<std::int64_t>(length)) {
    failSummed(job, os, r);
  }
  os.giveBackMemory(r.summed);
  r.summed = nullptr;
  r.summedRoom = 0;
}

// Room for a summed slice of length bytes. The memory grows at once to
// what the current piece may take (its budget, and what a piece that
// ends on a boundary may take beyond it), so that the slice is copied
// over at most once a larger budget: grown by steps, the old block and
// the new would be held together again and again. Beyond the bound the
// slice goes to its file.
void makeSummedRoom(SplitJob& job, Platform& os, MediaRecovery& r,
                    std::int64_t length) {
  if (length > recoveryMemoryBound && r.summedFile == noFile) {
    moveSummedToFile(job, os, r);
  }
  if (r.summedFile != noFile || length <= r.summedRoom) {
    return;
  }
  std::int64_t room = length;
  if (job.maxSize > 0 && job.maxSize < recoveryMemoryBound) {
    // A piece that ends on a boundary passes its shortfall to the next.
    const std::int64_t slack =
        job.lineEnd || job.pageEnd ? boundaryWindow + 1 : 1;
    const std::int64_t budget = roundedUpTo4(job.maxSize + slack);
    room = budget > room ? budget : room;
  }
  // A piece beyond its budget (none should be) grows it by half at a
  // time, not a block at a time.
  const std::int64_t byHalf = r.summedRoom + r.summedRoom / 2;
  room = byHalf > room ? byHalf : room;
  room = room > recoveryMemoryBound ? recoveryMemoryBound : room;
  auto* grown = static_cast<std::uint8_t*>(
      os.obtainMemory(static_cast<std::size_t>(room)));
  if (grown == nullptr) {
    moveSummedToFile(job, os, r);
    return;
  }
  const auto kept = static_cast<std::size_t>(r.summedRoom);
  if (kept > 0) {
    std::memcpy(grown, r.summed, kept);
  }
  std::memset(grown + kept, 0, static_cast<std::size_t>(room) - kept);
  os.giveBackMemory(r.summed);
  r.summed = grown;
  r.summedRoom = room;
}

// Adds count bytes of a piece at offset into the summed slice.
void addToSummed(SplitJob& job, Platform& os, MediaRecovery& r,
                 std::int64_t offset, std::size_t count) {
  if (r.summedFile == noFile) {
    gfAdd(r.summed + offset, r.block, count);
    return;
  }
  // Past the file's end the slice is still zeros.
  const std::int64_t got = os.readAt(r.summedFile, r.window, count, offset);
  if (got < 0) {
    failCall(job, os, RunEndingError::ReadFailed, r.summedName);
  }
  std::memset(r.window + got, 0, count - static_cast<std::size_t>(got));
  gfAdd(r.window, r.block, count);
  if (os.writeAt(r.summedFile, r.window, count, offset) !=
      static_cast<std::int64_t>(count)) {
    failSummed(job, os, r);
  }
}

// The folder's free bytes, taken beside the summed slice's file.
void refuseSmallWorkingFolder(SplitJob& job, Platform& os, MediaRecovery& r) {
  const std::int64_t needed = roundedUpTo4(job.maxSize);
  if (!createSummedFile(job, os, r)) {
    failSummed(job, os, r);
  }
  const std::int64_t free = os.freeBytesBeside(r.summedFile);
  if (free < 0 || free >= needed) {
    return;
  }
  os.closeFile(r.summedFile);
  r.summedFile = noFile;
  char reason[160] = "the working folder has room for ";
  appendDecimal(reason, free);
  std::strcat(reason, " bytes; the recovery of a stream keeps one piece of ");
  appendDecimal(reason, needed);
  std::strcat(reason, " bytes there");
  failWithReason(job, os, RunEndingError::WriteFailed, "/R", reason);
}

// The index, STEM-RECOVERY.par2, beside the recovery files.
bool indexName(const MediaRecovery& r, char (&name)[nameBufferSize]) {
  recoveryFileName(r.lastPiece, 0, static_cast<int>(r.files), name);
  return name[0] != '\0';
}

void writeAll(SplitJob& job, Platform& os, FileHandle file, const char* name,
              const std::uint8_t* bytes, std::size_t count) {
  if (os.writeFile(file, bytes, count) != static_cast<std::int64_t>(count)) {
    os.abandonPiece(file, name);
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
}

// Puts the file on its medium and names it; any failure ends the run.
void closeOnMedium(SplitJob& job, Platform& os, FileHandle file,
                   const char* name) {
  if (!os.flushToMedium(file, name)) {
    os.abandonPiece(file, name);
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
  if (!os.closeFile(file)) {
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
}

// Window offset of the summed slice of a stream, count bytes, into
// r.window.
void readSummedWindow(SplitJob& job, Platform& os, MediaRecovery& r,
                      std::uint64_t offset, std::size_t count) {
  const auto at = static_cast<std::int64_t>(offset);
  if (r.summedFile == noFile) {
    std::memcpy(r.window, r.summed + at, count);
    return;
  }
  const std::int64_t got = os.readAt(r.summedFile, r.window, count, at);
  if (got < 0) {
    failCall(job, os, RunEndingError::ReadFailed, r.summedName);
  }
  std::memset(r.window + got, 0, count - static_cast<std::size_t>(got));
}

// The input changed since its pieces were written: the recovery file
// made from it would rebuild other bytes.
[[noreturn]] void failChangedInput(SplitJob& job, Platform& os) {
  failWithReason(job, os, RunEndingError::ReadFailed, job.inputName,
                 "it changed since its pieces were written");
}

// Window offset of the slice of exponent from a regular input: the same
// window of every piece, read from the input, folded into accumulator
// (count bytes, zeroed here). Each piece's bytes are hashed as they come
// in hashes, to be matched with the piece once it was read whole.
void foldInputWindow(SplitJob& job, Platform& os, MediaRecovery& r,
                     std::uint32_t exponent, std::uint64_t offset,
                     std::size_t count, std::uint8_t* accumulator,
                     std::uint8_t* bytes, Md5Stream* hashes) {
  std::memset(accumulator, 0, count);
  for (int i = 0; i < r.count; ++i) {
    const std::uint64_t length = r.pieces[i].length;
    if (offset >= length) {
      continue;
    }
    const std::uint64_t left = length - offset;
    const std::size_t part =
        left < count ? static_cast<std::size_t>(left) : count;
    const std::int64_t got =
        os.readAt(job.input, bytes, part,
                  r.offsets[i] + static_cast<std::int64_t>(offset));
    if (got < 0) {
      failCall(job, os, RunEndingError::ReadFailed, job.inputName);
    }
    if (static_cast<std::size_t>(got) != part) {
      failChangedInput(job, os);
    }
    hashes[i].add(bytes, part);
    std::uint8_t* accumulators[1] = {accumulator};
    par2FoldWindow(r.set, static_cast<std::size_t>(i), bytes, part,
                   accumulators, exponent, 1);
  }
}

// The slice of recovery file index, window by window, hashed into packet
// and written to file.
void writeSlice(SplitJob& job, Platform& os, MediaRecovery& r,
                std::uint32_t index, FileHandle file, const char* name,
                Md5Stream& packet) {
  const std::uint64_t size = r.set.sliceSize;
  if (r.fromStream) {
    for (std::uint64_t offset = 0; offset < size; offset += readBackBlock) {
      const std::uint64_t left = size - offset;
      const std::size_t count =
          left < readBackBlock ? static_cast<std::size_t>(left) : readBackBlock;
      readSummedWindow(job, os, r, offset, count);
      packet.add(r.window, count);
      writeAll(job, os, file, name, r.window, count);
    }
    return;
  }
  auto* buffers = static_cast<std::uint8_t*>(os.obtainMemory(2 * sliceWindow));
  auto* hashes = static_cast<Md5Stream*>(
      os.obtainMemory(sizeof(Md5Stream) * static_cast<std::size_t>(r.count)));
  if (buffers == nullptr || hashes == nullptr) {
    os.abandonPiece(file, name);
    failRun(job, os, RunEndingError::WriteFailed);
  }
  for (int i = 0; i < r.count; ++i) {
    new (&hashes[i]) Md5Stream;
  }
  for (std::uint64_t offset = 0; offset < size; offset += sliceWindow) {
    const std::uint64_t left = size - offset;
    const std::size_t count =
        left < sliceWindow ? static_cast<std::size_t>(left) : sliceWindow;
    foldInputWindow(job, os, r, index, offset, count, buffers,
                    buffers + sliceWindow, hashes);
    packet.add(buffers, count);
    writeAll(job, os, file, name, buffers, count);
  }
  for (int i = 0; i < r.count; ++i) {
    if (hashes[i].finish() != r.sums[i].fileMd5) {
      os.abandonPiece(file, name);
      failChangedInput(job, os);
    }
  }
  os.giveBackMemory(hashes);
  os.giveBackMemory(buffers);
}

}  // namespace

std::int64_t recoveryPacketBytes(std::int64_t pieces, std::int64_t nameBytes) {
  const auto n = static_cast<std::size_t>(pieces);
  const auto name = static_cast<std::size_t>(nameBytes);
  const std::size_t perPiece = par2HeaderSize +
                               par2FileDescriptionBodySize(name) +
                               par2HeaderSize + par2SliceChecksumBodySize;
  const std::size_t total =
      par2HeaderSize + par2MainBodySize(n) + n * perPiece + par2HeaderSize +
      static_cast<std::size_t>(creatorBodyBound) + par2RecoveryStartSize;
  return static_cast<std::int64_t>(total);
}

namespace {

// The packets of a recovery file for the pieces the series may hold: the
// planned count, or as many as the numbering allows. Pieces sized to
// their media, and those of a stream, are planned from nothing but the
// first medium or a guess: their count says nothing.
std::uint64_t packetsOfSeries(const SplitJob& job) {
  const auto bare =
      static_cast<std::int64_t>(std::strlen(lastPartOf(job.outputName)));
  const bool planned =
      job.fileCount > 0 && job.fitToDisk == 0 && !job.inputIsStream;
  const std::int64_t pieces =
      planned ? job.fileCount : std::int64_t{mostListedPieces};
  return static_cast<std::uint64_t>(recoveryPacketBytes(pieces, bare));
}

}  // namespace

std::uint64_t pieceCapForRecovery(const SplitJob& job,
                                  std::uint64_t largestFile) {
  if (largestFile == noFileSizeLimit) {
    return largestFile;
  }
  const std::uint64_t packets = packetsOfSeries(job);
  return largestFile > packets ? (largestFile - packets) / 4 * 4 : 0;
}

std::int64_t recoveryReserve(const SplitJob& job,
                             std::uint64_t allocationUnit) {
  return static_cast<std::int64_t>(2 * packetsOfSeries(job) +
                                   2 * allocationUnit);
}

void refuseStreamRecoveryFiles(SplitJob& job, Platform& os) {
  if (job.floppyPause && job.inputIsStream && job.recoveryCount > 1) {
    failWithReason(
        job, os, RunEndingError::WriteFailed, "/R",
        "a stream onto media takes one recovery file (/R1): the others "
        "need every piece's start before their first byte, and a stream's "
        "pieces leave the drive with their media");
  }
}

void startMediaRecovery(SplitJob& job, Platform& os) {
  refuseStreamRecoveryFiles(job, os);
  startRecovery(job, os);
  void* memory = os.obtainMemory(sizeof(MediaRecovery));
  if (memory == nullptr) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  auto* r = new (memory) MediaRecovery;
  r->files = job.recoveryCount;
  r->fromStream = job.inputIsStream;
  job.mediaRecovery = r;
  if (r->fromStream && job.maxSize > recoveryMemoryBound) {
    refuseSmallWorkingFolder(job, os, *r);
  }
}

void noteMediaPiece(SplitJob& job, Platform& os, const char* name) {
  MediaRecovery& r = *job.mediaRecovery;
  const int index = r.count;
  const char* bare = lastPartOf(name);
  if (index >= mostListedPieces || std::strlen(bare) > par2LongestName) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  Par2Piece& piece = r.pieces[index];
  std::strcpy(piece.name, bare);
  std::strcpy(r.lastPiece, name);
  r.offsets[index] =
      index == 0 ? 0
                 : r.offsets[index - 1] +
                       static_cast<std::int64_t>(r.pieces[index - 1].length);
  const FileHandle file = os.openSeriesFile(name);
  if (file == noFile) {
    failCall(job, os, RunEndingError::ReadFailed, name);
  }
  Md5Stream start;
  std::int64_t offset = 0;
  for (;;) {
    const std::int64_t got = os.readFile(file, r.block, readBackBlock);
    if (got < 0) {
      os.closeFile(file);
      failCall(job, os, RunEndingError::ReadFailed, name);
    }
    if (got == 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    if (offset < static_cast<std::int64_t>(par2First16k)) {
      const auto left = par2First16k - static_cast<std::size_t>(offset);
      start.add(r.block, count < left ? count : left);
    }
    r.checksums[index].add(r.block, count);
    if (r.fromStream) {
      makeSummedRoom(job, os, r, roundedUpTo4(offset + got));
      addToSummed(job, os, r, offset, count);
    }
    offset += got;
    if (count < readBackBlock) {
      break;
    }
  }
  os.closeFile(file);
  piece.length = static_cast<std::uint64_t>(offset);
  piece.first16kMd5 = start.finish();
  if (roundedUpTo4(offset) > r.summedLength) {
    r.summedLength = roundedUpTo4(offset);
  }
  r.count = index + 1;
}

bool planMediaRecovery(SplitJob& job, Platform& os) {
  MediaRecovery& r = *job.mediaRecovery;
  if (!r.fromStream) {
    // The copy takes what the input holds when it gets there, so an input
    // that grew while it was split would give pieces beyond the length
    // the copy began with.
    const std::int64_t now = os.seekToEnd(job.input);
    if (now < 0) {
      failCall(job, os, RunEndingError::ReadFailed, job.inputName);
    }
    if (job.bytesCopied > job.inputLength || now > job.inputLength) {
      char reason[120] = "it grew to ";
      appendDecimal(reason, now > job.bytesCopied ? now : job.bytesCopied);
      std::strcat(reason, " bytes while it was split, from ");
      appendDecimal(reason, job.inputLength);
      failWithReason(job, os, RunEndingError::ReadFailed, job.inputName,
                     reason);
    }
  }
  bool anyBytes = false;
  for (int i = 0; i < r.count; ++i) {
    anyBytes = anyBytes || r.pieces[i].length > 0;
  }
  if (!anyBytes) {
    return false;
  }
  if (!startPar2Set(os, static_cast<std::size_t>(r.count), r.set)) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  for (int i = 0; i < r.count; ++i) {
    r.set.pieces[i] = r.pieces[i];
  }
  planPar2Set(r.set);
  for (int i = 0; i < r.count; ++i) {
    r.sums[i] = r.checksums[i].finish(r.set.sliceSize);
  }
  r.descriptionSize = par2DescriptionSize(r.set);
  r.description =
      static_cast<std::uint8_t*>(os.obtainMemory(r.descriptionSize));
  if (r.description == nullptr) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  par2DescriptionPackets(r.set, r.sums, r.description);
  r.planned = true;
  return true;
}

std::int64_t recoveryMediumBytes(const SplitJob& job, std::uint32_t index) {
  const MediaRecovery& r = *job.mediaRecovery;
  const auto description = static_cast<std::int64_t>(r.descriptionSize);
  std::int64_t bytes = description +
                       static_cast<std::int64_t>(par2RecoveryStartSize) +
                       static_cast<std::int64_t>(r.set.sliceSize);
  return index == 0 ? bytes + description : bytes;
}

namespace {

// "fenwix: NAME: TEXT" and the line's end, on standard error.
void tellRecoveryMedium(Platform& os, const char* name, const char* text) {
  writeErrLiteral(os, "fenwix: ");
  writeNameErr(os, name);
  os.writeErr(text, std::strlen(text));
  writeErrLiteral(os, "\n");
}

// A recovery file, or the index beside the first, that is there already:
// an earlier run's, never written over; another medium, or the file
// removed, is asked for.
bool recoveryNameTaken(SplitJob& job, Platform& os, std::uint32_t index) {
  char taken[nameBufferSize];
  std::strcpy(taken, job.outputName);
  bool there = os.fileExists(taken);
  if (!there && index == 0) {
    there = indexName(*job.mediaRecovery, taken) && os.fileExists(taken);
  }
  if (there) {
    tellRecoveryMedium(os, taken,
                       ": is on the medium in the drive already; put in "
                       "another one, or remove it");
  }
  return there;
}

}  // namespace

bool recoveryMediumFits(SplitJob& job, Platform& os, std::uint32_t index) {
  if (recoveryNameTaken(job, os, index)) {
    return false;
  }
  const std::uint8_t drive = driveNumber(job.outputName);
  const DriveSpace space = os.queryDriveSpace(drive);
  if (space.sectorsPerCluster == noSuchDrive) {
    return true;  // the create that follows says what is wrong
  }
  const std::uint64_t unit =
      std::uint64_t{space.bytesPerSector} * space.sectorsPerCluster;
  std::uint64_t free = 0;
  if (__builtin_mul_overflow(space.availableClusters, unit, &free)) {
    free = UINT64_MAX;
  }
  // Each file's last allocation unit may be partly filled.
  const std::uint64_t needed =
      static_cast<std::uint64_t>(recoveryMediumBytes(job, index)) + 2 * unit;
  const std::uint64_t file =
      static_cast<std::uint64_t>(recoveryMediumBytes(job, 1));
  if (file > os.largestFileOnDrive(drive)) {
    char line[120] = ": the filesystem in the drive holds no file of ";
    appendDecimal(line, static_cast<std::int64_t>(file));
    std::strcat(line, " bytes; put in another medium");
    tellRecoveryMedium(os, job.outputName, line);
    return false;
  }
  if (free < needed) {
    char line[160] = ": needs ";
    appendDecimal(line, static_cast<std::int64_t>(needed));
    std::strcat(line, " bytes of room, the medium in the drive has ");
    appendDecimal(line, static_cast<std::int64_t>(free));
    std::strcat(line, "; put in a larger one");
    tellRecoveryMedium(os, job.outputName, line);
    return false;
  }
  return true;
}

void writeRecoveryFile(SplitJob& job, Platform& os, std::uint32_t index) {
  MediaRecovery& r = *job.mediaRecovery;
  const char* name = job.outputName;
  const FileHandle file = os.createWholeOutputFile(name);
  if (file == noFile) {
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
  writeAll(job, os, file, name, r.description, r.descriptionSize);
  // The packet's header holds the MD5 of the slice after it: it goes in
  // once the slice is out.
  std::uint8_t start[par2RecoveryStartSize] = {};
  writeAll(job, os, file, name, start, sizeof start);
  Md5Stream packet = par2RecoveryHash(r.set, index);
  writeSlice(job, os, r, index, file, name, packet);
  par2RecoveryPacketStart(r.set, index, packet.finish(), start);
  if (os.writeAt(file, start, sizeof start,
                 static_cast<std::int64_t>(r.descriptionSize)) !=
      static_cast<std::int64_t>(sizeof start)) {
    os.abandonPiece(file, name);
    failCall(job, os, RunEndingError::WriteFailed, name);
  }
  closeOnMedium(job, os, file, name);
  if (index != 0) {
    return;
  }
  char index0[nameBufferSize];
  if (!indexName(r, index0)) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  const FileHandle indexFile = os.createWholeOutputFile(index0);
  if (indexFile == noFile) {
    failCall(job, os, RunEndingError::WriteFailed, index0);
  }
  writeAll(job, os, indexFile, index0, r.description, r.descriptionSize);
  closeOnMedium(job, os, indexFile, index0);
}

void finishMediaRecovery(SplitJob& job, Platform& os) {
  MediaRecovery* r = job.mediaRecovery;
  if (r == nullptr) {
    return;
  }
  os.closeFile(r->summedFile);
  os.giveBackMemory(r->summed);
  os.giveBackMemory(r->description);
  if (r->planned) {
    forgetPar2Set(os, r->set);
  }
  os.giveBackMemory(r);
  job.mediaRecovery = nullptr;
}

}  // namespace fenwix
