#include "split/join_series.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace fenwix {

namespace {

// The longest list a series of mostListedPieces gives: 64 hex digits, two
// spaces, the longest name and a line end per piece.
constexpr std::size_t longestList =
    static_cast<std::size_t>(mostListedPieces) *
    (digestHexChars + 2 + longestListedName + 2);

// Each hashing thread reads its piece in blocks of this size: large
// enough that the reads cost little beside the hash, small enough that a
// thread per core stays cheap.
constexpr std::size_t hashBlock = 64 * 1024;
// What the writer moves itself where the system copy cannot.
constexpr std::size_t copyBlock = 1024 * 1024;

bool samePiece(const ListedPiece& a, const ListedPiece& b) {
  return std::strcmp(a.name, b.name) == 0 &&
         std::memcmp(a.digest, b.digest, digestBytes) == 0;
}

// Takes the lines of text into list, as readSeriesList says.
ListReading takeListLines(const char* text, std::size_t length,
                          const char* stemLastPart, bool whole,
                          SeriesList& list) {
  int index = 0;
  int lastNumber = 0;
  std::size_t at = 0;
  while (at < length) {
    const char* end =
        static_cast<const char*>(std::memchr(text + at, '\n', length - at));
    const std::size_t lineLength =
        end != nullptr ? static_cast<std::size_t>(end - (text + at))
                       : length - at;
    ListedPiece piece;
    if (index >= mostListedPieces ||
        !readListLine(text + at, lineLength, piece)) {
      return ListReading::malformed;
    }
    const int number = listedPieceNumber(piece.name, stemLastPart);
    if (number <= lastNumber) {
      return ListReading::malformed;
    }
    lastNumber = number;
    if (index < list.count) {
      if (!samePiece(list.pieces[index], piece)) {
        return ListReading::disagrees;
      }
    } else if (list.whole) {
      // The whole list came first and this one names more.
      return ListReading::disagrees;
    } else {
      list.pieces[index] = piece;
      list.count = index + 1;
    }
    ++index;
    at += lineLength + 1;
  }
  if (index == 0) {
    return ListReading::malformed;
  }
  // A whole list that names fewer pieces than one read before.
  if (whole && index < list.count) {
    return ListReading::disagrees;
  }
  list.whole = list.whole || whole;
  return ListReading::read;
}

// What the hashing threads share with the writer.
struct HashWork {
  Platform* os = nullptr;
  int count = 0;
  FileHandle files[maxWorkerPieces] = {};
  std::uint8_t digests[maxWorkerPieces][digestBytes] = {};
  std::int64_t hashed[maxWorkerPieces] = {};
  // 0 while the piece is being hashed, 1 once its digest is there, 2 when
  // it could not be read.
  std::atomic<std::uint32_t> done[maxWorkerPieces] = {};
  std::atomic<int> next{0};
  // The writer has stopped: the threads leave what they hash.
  std::atomic<bool> stop{false};
};

void finishPiece(HashWork& work, int index, std::uint32_t state) {
  work.done[index].store(state, std::memory_order_release);
  work.os->wakeAllWaiting(work.done[index]);
}

// One piece, read through from its start without moving its position.
void hashOnePiece(HashWork& work, int index, void* block) {
  Platform& os = *work.os;
  Sha256State state;
  os.sha256Start(state);
  std::int64_t offset = 0;
  for (;;) {
    if (work.stop.load(std::memory_order_relaxed)) {
      finishPiece(work, index, 2);
      return;
    }
    const std::int64_t got =
        os.readAt(work.files[index], block, hashBlock, offset);
    if (got < 0) {
      finishPiece(work, index, 2);
      return;
    }
    if (got == 0) {
      break;
    }
    os.sha256Add(state, block, static_cast<std::size_t>(got));
    offset += got;
  }
  os.sha256Finish(state, work.digests[index]);
  work.hashed[index] = offset;
  finishPiece(work, index, 1);
}

// A hashing thread: takes the next piece not yet taken until none is left.
void hashPieces(void* context) {
  auto& work = *static_cast<HashWork*>(context);
  void* block = work.os->obtainMemory(hashBlock);
  for (int index = work.next.fetch_add(1); index < work.count;
       index = work.next.fetch_add(1)) {
    if (block == nullptr || work.files[index] == noFile) {
      finishPiece(work, index, 2);
    } else {
      hashOnePiece(work, index, block);
    }
  }
  work.os->giveBackMemory(block);
}

// Moves one piece whole to the end of the output: by the system copy
// where it can, through a block of memory where it cannot. The bytes
// moved, or -1 when a write failed (its reason in reason) or a read did
// (reason nullptr).
std::int64_t copyPiece(Platform& os, FileHandle piece, FileHandle output,
                       const char*& reason) {
  reason = nullptr;
  const std::int64_t length = os.seekToEnd(piece);
  if (length < 0 || !os.seekToStart(piece)) {
    return -1;
  }
  std::int64_t moved = 0;
  const std::size_t most = os.maxCopyRange();
  while (most > 0 && moved < length) {
    const std::int64_t left = length - moved;
    const std::size_t count = left < static_cast<std::int64_t>(most)
                                  ? static_cast<std::size_t>(left)
                                  : most;
    const std::int64_t done = os.copyRange(piece, output, count);
    if (done < 0) {
      break;
    }
    moved += done;
    if (static_cast<std::size_t>(done) < count) {
      reason = os.failureReason();
      return -2;
    }
  }
  if (moved == length) {
    return moved;
  }
  void* block = os.obtainMemory(copyBlock);
  if (block == nullptr) {
    return -1;
  }
  std::int64_t result = moved;
  for (;;) {
    const std::int64_t got = os.readFile(piece, block, copyBlock);
    if (got < 0) {
      result = -1;
      break;
    }
    if (got == 0) {
      break;
    }
    if (os.writeFile(output, block, static_cast<std::size_t>(got)) != got) {
      reason = os.failureReason();
      result = -2;
      break;
    }
    result += got;
  }
  os.giveBackMemory(block);
  return result;
}

void writeCheckLine(Platform& os, const char* bareName, PieceVerdict verdict) {
  writeOutText(os, bareName);
  switch (verdict) {
    case PieceVerdict::good:
      writeOutLiteral(os, ": OK\n");
      break;
    case PieceVerdict::differs:
      writeOutLiteral(os, ": FAILED\n");
      break;
    case PieceVerdict::unreadable:
      writeOutLiteral(os, ": FAILED open or read\n");
      break;
    case PieceVerdict::missing:
      writeOutLiteral(os, ": not here\n");
      break;
  }
}

// Waits for the piece's hash, then compares it with the list and with
// the bytes the writer moved (-1 when it moved none).
PieceVerdict verdictOf(HashWork& work, int index, const ListedPiece& listed,
                       std::int64_t copied) {
  while (work.done[index].load(std::memory_order_acquire) == 0) {
    work.os->waitForChange(work.done[index], 0);
  }
  if (work.done[index].load(std::memory_order_acquire) != 1) {
    return PieceVerdict::unreadable;
  }
  // A piece that changed between the two reads is no piece to trust.
  if (copied >= 0 && copied != work.hashed[index]) {
    return PieceVerdict::unreadable;
  }
  return std::memcmp(work.digests[index], listed.digest, digestBytes) == 0
             ? PieceVerdict::good
             : PieceVerdict::differs;
}

void closePieces(Platform& os, HashWork& work) {
  for (int i = 0; i < work.count; ++i) {
    os.closeFile(work.files[i]);
    work.files[i] = noFile;
  }
}

}  // namespace

ListReading readSeriesList(Platform& os, const char* listName,
                           const char* stemLastPart, bool whole,
                           SeriesList& list) {
  if (!os.fileExists(listName)) {
    return ListReading::missing;
  }
  const FileHandle file = os.openSeriesFile(listName);
  if (file == noFile) {
    return ListReading::unreadable;
  }
  if (list.pieces == nullptr) {
    list.pieces = static_cast<ListedPiece*>(
        os.obtainMemory(sizeof(ListedPiece) * mostListedPieces));
  }
  // One byte more than the longest list, to tell a list too long.
  auto* text = static_cast<char*>(os.obtainMemory(longestList + 1));
  if (list.pieces == nullptr || text == nullptr) {
    os.giveBackMemory(text);
    os.closeFile(file);
    return ListReading::unreadable;
  }
  const std::int64_t length = os.readFile(file, text, longestList + 1);
  os.closeFile(file);
  ListReading result = ListReading::unreadable;
  if (length > static_cast<std::int64_t>(longestList)) {
    result = ListReading::malformed;
  } else if (length >= 0) {
    result = takeListLines(text, static_cast<std::size_t>(length), stemLastPart,
                           whole, list);
  }
  os.giveBackMemory(text);
  return result;
}

void forgetSeriesList(Platform& os, SeriesList& list) {
  os.giveBackMemory(list.pieces);
  list = SeriesList{};
}

void pieceNameOf(const SeriesReading& reading, int index,
                 char (&name)[nameBufferSize]) {
  const std::size_t folderLength = std::strlen(reading.folder);
  const char* bare = reading.list.pieces[index].name;
  const std::size_t bareLength = std::strlen(bare);
  name[0] = '\0';
  if (folderLength + bareLength < sizeof name) {
    std::memcpy(name, reading.folder, folderLength);
    std::memcpy(name + folderLength, bare, bareLength + 1);
  }
}

PiecesRead readPieces(Platform& os, SeriesReading& reading, int first, int end,
                      PieceVerdict* verdicts) {
  HashWork work;
  work.os = &os;
  work.count = end - first;
  for (int i = 0; i < work.count; ++i) {
    char name[nameBufferSize];
    pieceNameOf(reading, first + i, name);
    work.files[i] = name[0] == '\0' ? noFile : os.openSeriesFile(name);
    verdicts[i] = work.files[i] != noFile ? PieceVerdict::good
                  : os.fileExists(name)   ? PieceVerdict::unreadable
                                          : PieceVerdict::missing;
    // Copied at its offset, a piece of another length would run into the
    // next one's place or leave a gap: it is not the piece.
    if (work.files[i] != noFile && reading.lengths != nullptr &&
        os.seekToEnd(work.files[i]) != reading.lengths[first + i]) {
      os.closeFile(work.files[i]);
      work.files[i] = noFile;
      verdicts[i] = PieceVerdict::differs;
    }
  }
  // Threads for as many pieces as the processor can hash at once beside
  // the writer; with none to be had, the hash runs here before the copy.
  const int cpus = os.usableCpuCount();
  const int threads = work.count < cpus ? work.count : cpus;
  os.startWorkers(threads < 1 ? 1 : threads, hashPieces, &work);

  PiecesRead result;
  result.stoppedAt = end;
  // What the writer moved of each piece, -1 for a check or a failed read.
  std::int64_t copied[maxWorkerPieces];
  for (std::int64_t& bytes : copied) {
    bytes = -1;
  }
  // Pieces before this one have their final verdict.
  int judged = 0;
  // Gives piece j its verdict (waiting for its hash when wait) and says
  // whether the reading goes on after it.
  auto judge = [&](int j) {
    const ListedPiece& listed = reading.list.pieces[first + j];
    if (verdicts[j] == PieceVerdict::good) {
      verdicts[j] = copied[j] == -1 && reading.join
                        ? PieceVerdict::unreadable
                        : verdictOf(work, j, listed, copied[j]);
    }
    judged = j + 1;
    if (!reading.join) {
      writeCheckLine(os, listed.name, verdicts[j]);
      return true;
    }
    if (verdicts[j] != PieceVerdict::good && reading.offsets == nullptr) {
      result.stoppedAt = first + j;
      result.verdict = verdicts[j];
      return false;
    }
    return true;
  };
  // Every piece up to `before` judged in order; false at the first that
  // stops the reading.
  auto judgeUpTo = [&](int before) {
    while (judged < before) {
      if (!judge(judged)) {
        return false;
      }
    }
    return true;
  };
  bool going = true;
  for (int i = 0; going && i < work.count; ++i) {
    // Into a file the writer runs ahead of the hashes, which then cost no
    // time beside the copy: the output is published only once every
    // piece matched, so bytes of a later piece in it do no harm. The
    // hashes that are in are judged on the way, so that a bad piece stops
    // the join soon. Into a pipe, and for a check, each piece is judged
    // before the next is read.
    while (going && judged < i &&
           work.done[judged].load(std::memory_order_acquire) != 0) {
      going = judge(judged);
    }
    if (!going) {
      break;
    }
    if (!reading.join) {
      going = judge(i);
      continue;
    }
    if (verdicts[i] != PieceVerdict::good && reading.offsets != nullptr) {
      continue;
    }
    if (verdicts[i] != PieceVerdict::good) {
      // Missing or unreadable: the first bad piece may still be before it.
      going = judgeUpTo(i) && judge(i);
      break;
    }
    char name[nameBufferSize];
    pieceNameOf(reading, first + i, name);
    writeOutLiteral(os, "Reading ");
    writeOutText(os, name);
    writeOutLiteral(os, "\n");
    if (reading.offsets != nullptr &&
        !os.seekTo(reading.output, reading.offsets[first + i])) {
      copied[i] = -2;
      result.reason = os.failureReason();
    } else {
      copied[i] = copyPiece(os, work.files[i], reading.output, result.reason);
    }
    if (copied[i] == -2) {
      result.writeFailed = true;
      result.stoppedAt = first + i;
      break;
    }
    if (copied[i] == -1 || reading.judgeEachPiece) {
      going = judgeUpTo(i + 1);
    }
  }
  if (going && !result.writeFailed) {
    judgeUpTo(work.count);
  }
  work.stop.store(true);
  os.joinWorkers();
  closePieces(os, work);
  return result;
}

}  // namespace fenwix
