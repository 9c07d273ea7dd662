#include "split/side_by_side.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "job/errors.h"
#include "platform/piece_guard.h"
#include "split/copy_engine.h"
#include "split/piece_end.h"
#include "split/piece_plan.h"
#include "split/piece_read_back.h"
#include "split/piece_sums.h"
#include "split/piece_write.h"
#include "split/recovery_beside.h"
#include "text/piece_name.h"

namespace fenwix {

namespace {

// Bytes of one copy into a piece: about what lets the page cache take the
// writes in large pages. Copies end on multiples of it from the piece's
// start, so that every write covers whole pages of the piece.
constexpr std::int64_t moveBytes = 1 << 20;

// A worker that hashes reads back what it wrote after this many bytes of
// its piece, so that the bytes are still in the processor's caches.
constexpr std::int64_t readBackEvery = moveBytes;

// Where a failure falls in the order in which the block-by-block copy
// meets things: by input offset; at one offset first the read of the block
// starting there, then the switch to the next piece (closing the one
// before, then creating it), then the write of that byte.
struct FailurePoint {
  enum Rank { read = 0, switchTo = 1, write = 2 };
  std::int64_t offset = INT64_MAX;
  int rank = read;
  int piece = 0;  // for a switch: the piece switched to
  int step = 0;   // for a switch: 0 closing the piece before, 1 creating
  // What the block-by-block copy says after its message: the file and the
  // reason of the call that failed, taken at that call; or, for an input
  // that ended before its length, the offset where it ended (else -1).
  const char* name = nullptr;
  const char* reason = nullptr;
  std::int64_t endedAt = -1;

  bool failed() const { return offset != INT64_MAX; }
  bool before(const FailurePoint& other) const {
    if (offset != other.offset) {
      return offset < other.offset;
    }
    if (rank != other.rank) {
      return rank < other.rank;
    }
    return piece != other.piece ? piece < other.piece : step < other.step;
  }
};

struct Piece {
  std::int64_t start = 0;
  std::int64_t length = 0;
  FileHandle file = noFile;
  const char* name = nullptr;
};

// What the workers share. The input's whole blocks are cut into as many
// ranges as there are workers; each worker takes a range and moves it in
// ascending order, so a range may feed several pieces and a piece come
// from two ranges. The pieces are all created first, in number order.
struct Team {
  SplitJob* job = nullptr;
  Platform* os = nullptr;
  Piece* pieces = nullptr;
  // The pieces' starts, as the guard and the cut rule read them.
  const std::int64_t* starts = nullptr;
  int count = 0;
  // Pieces [0, created) exist; creating piece created failed, if it is
  // below count.
  int created = 0;
  // The workers read [0, end), whole blocks, of an input measured at
  // length bytes.
  std::int64_t end = 0;
  std::int64_t length = 0;
  // Why creating piece created failed.
  const char* createReason = nullptr;
  int ranges = 0;
  // With a checksum list each range is one whole piece, and its worker
  // reads the piece back as it writes it, for readBack's consumers.
  bool perPiece = false;
  ReadBack readBack;
  PieceHashes hashes;
  // For each piece: 0 until its writer is done with it, 1 once it was read
  // back whole by it, 2 when it was not (it is then read back once closed).
  std::atomic<std::uint32_t>* readBackStates = nullptr;
  // The worker that read the last piece back whole, whose state is left
  // open for the copy after this one; -1 for none.
  int lastReader = -1;
  // Bytes of each range read and written, from its start on.
  std::atomic<std::int64_t>* rangeDone = nullptr;
  // The first failure met in each range.
  FailurePoint* rangeFailure = nullptr;
  std::atomic<int> nextRange{0};
  std::atomic<int> nextWorker{0};
  // A block for each worker, for what goes block by block.
  std::uint8_t* buffers = nullptr;
  // No worker starts a move beyond the earliest failure met so far.
  std::atomic<std::int64_t> stopAt{INT64_MAX};
  std::atomic<std::uint32_t> progress{0};
  std::atomic<int> working{0};
  // The workers are started before any piece is created and wait until
  // the team is set up over the pieces; with ranges 0 they have nothing to
  // do.
  std::atomic<std::uint32_t> go{0};  // 1 once they may
  // What a signal that ends the run leaves: the pieces created so far, of
  // them the input's bytes below kept (in the pieces announced).
  std::atomic<int> createdSoFar{0};
  std::atomic<std::int64_t> kept{0};
};

std::int64_t rangeStart(const Team& team, int range) {
  if (team.perPiece) {
    const std::int64_t start =
        range < team.count ? team.pieces[range].start : team.end;
    return start < team.end ? start : team.end;
  }
  const std::int64_t blocks = team.end / copyBufferSize;
  return blocks * range / team.ranges * copyBufferSize;
}

// The end of the block holding offset at: what must have been read before
// the block-by-block copy could go on past at.
std::int64_t blockEndAfter(const Team& team, std::int64_t at) {
  const std::int64_t end = (at / copyBufferSize + 1) * copyBufferSize;
  return end < team.end ? end : team.end;
}

void tellProgress(Team& team) {
  team.progress.fetch_add(1, std::memory_order_release);
  team.os->wakeAllWaiting(team.progress);
}

void lowerStop(Team& team, std::int64_t offset) {
  std::int64_t seen = team.stopAt.load();
  while (offset < seen && !team.stopAt.compare_exchange_weak(seen, offset)) {
  }
}

void noteFailure(Team& team, int range, const FailurePoint& failure) {
  team.rangeFailure[range] = failure;
  lowerStop(team, failure.offset);
  tellProgress(team);
}

// The index of the piece holding offset at, from piece (one before it or
// that one) on; count when at lies past the last piece.
int pieceHolding(const Team& team, std::int64_t at, int piece) {
  while (piece < team.count &&
         team.pieces[piece].start + team.pieces[piece].length <= at) {
    ++piece;
  }
  return piece;
}

// Writes the bytes read from offset from on into the pieces they belong
// to. Bytes past the last piece that exists are only read: theirs is the
// block that the block-by-block copy reads before it creates the next
// piece.
bool deliver(Team& team, int range, const std::uint8_t* bytes,
             std::int64_t from, std::int64_t count, int& piece) {
  const std::int64_t stop = from + count;
  for (std::int64_t at = from; at < stop;) {
    piece = pieceHolding(team, at, piece);
    if (piece >= team.created) {
      return true;
    }
    const Piece& p = team.pieces[piece];
    const std::int64_t pieceEnd = p.start + p.length;
    const std::int64_t part = (pieceEnd < stop ? pieceEnd : stop) - at;
    const std::int64_t written =
        team.os->writeAt(p.file, bytes + (at - from),
                         static_cast<std::size_t>(part), at - p.start);
    if (written != part) {
      FailurePoint failure{at + (written > 0 ? written : 0),
                           FailurePoint::write};
      failure.name = p.name;
      failure.reason = team.os->failureReason();
      noteFailure(team, range, failure);
      return false;
    }
    at += part;
  }
  return true;
}

// Bytes from at up to stop, each block read whole as the block-by-block
// copy reads it, so that a failure falls on its own block after the bytes
// before it are out. Whatever another worker wrote of the failing block is
// cut off at the end.
bool moveBlockByBlock(Team& team, int range, std::uint8_t* block,
                      std::int64_t at, std::int64_t stop, int& piece) {
  while (at < stop) {
    const std::int64_t blockStart = at / copyBufferSize * copyBufferSize;
    const std::int64_t blockEnd = blockStart + copyBufferSize;
    const std::int64_t got =
        team.os->readAt(team.job->input, block,
                        static_cast<std::size_t>(copyBufferSize), blockStart);
    if (got != copyBufferSize) {
      // Short: the input ended inside its measured length.
      FailurePoint failure{blockStart, FailurePoint::read};
      failure.name = team.job->inputName;
      if (got >= 0) {
        failure.endedAt = blockStart + got;
      } else {
        failure.reason = team.os->failureReason();
      }
      noteFailure(team, range, failure);
      return false;
    }
    const std::int64_t part = (blockEnd < stop ? blockEnd : stop) - at;
    if (!deliver(team, range, block + (at - blockStart), at, part, piece)) {
      return false;
    }
    at += part;
  }
  return true;
}

// One move, within one piece: a copy inside the system, and where it comes
// up short, the rest block by block, which finds out what failed.
bool moveBytesAt(Team& team, int range, int worker, std::uint8_t* block,
                 std::int64_t from, std::int64_t count, int& piece) {
  piece = pieceHolding(team, from, piece);
  std::int64_t at = from;
  if (piece < team.created) {
    const Piece& p = team.pieces[piece];
    const std::int64_t copied =
        team.os->copyAt(team.job->input, from, p.file, from - p.start,
                        static_cast<std::size_t>(count), worker);
    if (copied == count) {
      return true;
    }
    at += copied > 0 ? copied : 0;
  }
  return moveBlockByBlock(team, range, block, at, from + count, piece);
}

// Where the move from at ends: within one piece, on a multiple of
// moveBytes from the piece's start, so that the writes cover whole pages of
// the piece (writes that start inside a page cost about a quarter more
// CPU than reads that do).
std::int64_t moveEnd(const Team& team, std::int64_t at, std::int64_t last,
                     int piece) {
  piece = pieceHolding(team, at, piece);
  std::int64_t end = (at / moveBytes + 1) * moveBytes;
  if (piece < team.count) {
    const Piece& p = team.pieces[piece];
    end = p.start + ((at - p.start) / moveBytes + 1) * moveBytes;
    if (end > p.start + p.length) {
      end = p.start + p.length;
    }
  }
  return end < last ? end : last;
}

// The announcer waits for the bytes up to the end of a block that holds a
// piece's first byte, so a worker wakes it when its range passes one, when
// it ends, and now and then in between, so that what a signal leaves of
// the current piece is not far behind what was written.
constexpr std::int64_t wakeEvery = 16 << 20;

// The first such block end beyond at.
std::int64_t nextWakeAfter(const Team& team, std::int64_t at, int& piece) {
  while (piece < team.count &&
         blockEndAfter(team, team.pieces[piece].start) <= at) {
    ++piece;
  }
  return piece < team.count ? blockEndAfter(team, team.pieces[piece].start)
                            : INT64_MAX;
}

// The piece of the range that a worker reads back as it writes it: where
// ranges are pieces and the piece exists. Its bytes go to every consumer
// of team.readBack, in order, each part once it is written.
struct ReadingBack {
  bool on = false;
  FileHandle file = noFile;
  std::int64_t start = 0;  // the piece's first byte in the input
  std::int64_t upTo = 0;   // read back below this input offset
  // The worker's block: the copy uses it only within a move, the reading
  // back only between moves.
  std::uint8_t* buffer = nullptr;
};

ReadingBack beginReadingBack(Team& team, int range, int worker,
                             std::uint8_t* block) {
  ReadingBack r;
  r.buffer = block;
  if (!team.perPiece || range >= team.created) {
    return r;
  }
  r.file = team.os->reopenToReadBack(team.pieces[range].file);
  r.on = r.file != noFile;
  r.start = r.upTo = team.pieces[range].start;
  if (r.on) {
    beginReadBack(team.readBack, worker, range);
  }
  return r;
}

void readBackUpTo(Team& team, ReadingBack& r, int worker, std::int64_t at) {
  if (r.on) {
    r.on = readBackPart(*team.os, team.readBack, worker, r.file,
                        r.upTo - r.start, at - r.start, r.buffer,
                        static_cast<std::size_t>(copyBufferSize));
    r.upTo = at;
  }
}

// Ends the reading back of the range's piece, copied up to at: whole when
// all of it was read back.
void endReadingBack(Team& team, ReadingBack& r, int range, int worker,
                    std::int64_t at) {
  if (!team.perPiece || range >= team.created) {
    return;
  }
  const Piece& p = team.pieces[range];
  const bool whole = r.on && at == p.start + p.length;
  if (whole) {
    readBackUpTo(team, r, worker, at);
  }
  if (r.file != noFile) {
    team.os->closeReadBack(r.file);
  }
  // The last piece may take more bytes from the copy after this one: its
  // hash is taken up there, from this worker's state.
  if (whole && r.on && range == team.count - 1) {
    team.lastReader = worker;
  } else if (whole && r.on) {
    endReadBack(team.readBack, worker, range);
  }
  team.readBackStates[range].store(whole && r.on ? 1 : 2,
                                   std::memory_order_release);
}

void copyRangeOfBlocks(Team& team, int range, int worker, std::uint8_t* block) {
  const std::int64_t first = rangeStart(team, range);
  const std::int64_t last = rangeStart(team, range + 1);
  ReadingBack reading = beginReadingBack(team, range, worker, block);
  int piece = 0;
  int wakePiece = 0;
  std::int64_t wake = nextWakeAfter(team, first, wakePiece);
  std::int64_t woken = first;
  std::int64_t at = first;
  while (at < last) {
    if (at > team.stopAt.load()) {
      break;  // all of it would come after a failure already met
    }
    const std::int64_t end = moveEnd(team, at, last, piece);
    if (!moveBytesAt(team, range, worker, block, at, end - at, piece)) {
      break;
    }
    at = end;
    team.rangeDone[range].store(at - first, std::memory_order_release);
    if (at >= wake || at - woken >= wakeEvery) {
      wake = nextWakeAfter(team, at, wakePiece);
      woken = at;
      tellProgress(team);
    }
    if (at - reading.upTo >= readBackEvery) {
      readBackUpTo(team, reading, worker, at);
    }
  }
  endReadingBack(team, reading, range, worker, at);
  if (team.perPiece) {
    tellProgress(team);  // the announcer may be waiting for this piece
  }
}

void work(void* context) {
  Team& team = *static_cast<Team*>(context);
  while (team.go.load(std::memory_order_acquire) == 0) {
    team.os->waitForChange(team.go, 0);
  }
  const int worker = team.nextWorker.fetch_add(1);
  std::uint8_t* block = team.buffers + worker * copyBufferSize;
  for (int range = team.nextRange.fetch_add(1); range < team.ranges;
       range = team.nextRange.fetch_add(1)) {
    copyRangeOfBlocks(team, range, worker, block);
  }
  team.working.fetch_sub(1);
  tellProgress(team);
}

// The input's bytes from 0 that are read and written without a gap.
std::int64_t donePrefix(const Team& team) {
  for (int range = 0; range < team.ranges; ++range) {
    const std::int64_t first = rangeStart(team, range);
    const std::int64_t length = rangeStart(team, range + 1) - first;
    const std::int64_t done =
        team.rangeDone[range].load(std::memory_order_acquire);
    if (done < length) {
      return first + done;
    }
  }
  return team.end;
}

// The progress lines and the switches, in the order of the block-by-block
// copy: piece k is announced once every byte up to the end of the block
// holding its first byte is out, right after the piece before it is closed
// (and after it was created: a creation that failed at the start is met
// here, in its place). Once the workers are done, the earliest failure
// decides instead how far the announcing goes.
struct Announcer {
  int next = 0;
  bool stuck = false;
  FailurePoint failure;
};

bool announceNext(Team& team, Announcer& at) {
  SplitJob& job = *team.job;
  const int k = at.next;
  const Piece& p = team.pieces[k];
  if (k > 0) {
    const bool closed = team.os->closeFile(team.pieces[k - 1].file);
    team.pieces[k - 1].file = noFile;
    job.output = noFile;
    if (!closed) {
      at.failure = {p.start, FailurePoint::switchTo, k, 0};
      at.failure.name = team.pieces[k - 1].name;
      at.failure.reason = team.os->failureReason();
    } else if (job.writeSums && team.perPiece &&
               team.readBackStates[k - 1].load(std::memory_order_acquire) ==
                   1) {
      sumHashedPiece(job, *team.os, team.pieces[k - 1].name,
                     team.hashes.digests[k - 1]);
    } else if (job.writeSums) {
      sumPiece(job, *team.os, team.pieces[k - 1].name);
    }
    if (!at.failure.failed() && k >= team.created) {
      std::strcpy(job.outputName, p.name);
      at.failure = {p.start, FailurePoint::switchTo, k, 1};
      at.failure.name = p.name;
      at.failure.reason = team.createReason;
    }
    if (at.failure.failed()) {
      at.stuck = true;
      lowerStop(team, p.start);
      return false;
    }
    std::strcpy(job.outputName, p.name);
    job.output = p.file;
  }
  announceOutput(job, *team.os);
  ++at.next;
  return true;
}

// The current piece as far as the bytes from 0 are out, counted as the
// block-by-block copy counts them, so that it goes on from there.
void showProgress(Team& team, const Piece& current, std::int64_t done) {
  const std::int64_t end = current.start + current.length;
  const std::int64_t upTo = done < end ? done : end;
  SplitJob& job = *team.job;
  job.pieceBytes = upTo - current.start;
  job.bytesCopied = upTo;
  team.os->showProgress(job.pieceBytes, upTo, job.inputLength);
}

// Piece k may be switched to once its writer is done reading back the piece
// before it, so that this one is listed with its writer's digest.
bool readyToSwitchTo(const Team& team, int k) {
  return !team.perPiece || k == 0 ||
         team.readBackStates[k - 1].load(std::memory_order_acquire) != 0;
}

void announceWhileRunning(Team& team, Announcer& at) {
  const std::int64_t done = donePrefix(team);
  while (!at.stuck && at.next < team.count &&
         done >= blockEndAfter(team, team.pieces[at.next].start) &&
         readyToSwitchTo(team, at.next)) {
    if (!announceNext(team, at)) {
      return;
    }
  }
  if (!at.stuck && at.next > 0) {
    const Piece& current = team.pieces[at.next - 1];
    const std::int64_t end = current.start + current.length;
    team.kept.store(done < end ? done : end);
    showProgress(team, current, done);
  }
}

void announceAtEnd(Team& team, Announcer& at, const FailurePoint& earliest) {
  while (!at.stuck && at.next < team.count) {
    const FailurePoint switchPoint{team.pieces[at.next].start,
                                   FailurePoint::switchTo, at.next, 0};
    if (earliest.before(switchPoint) || !announceNext(team, at)) {
      return;
    }
  }
}

// Memory of one side-by-side copy, obtained in two blocks.
struct Layout {
  std::uint8_t* planBlock = nullptr;
  std::uint8_t* teamBlock = nullptr;
  PiecePlan plan;
  char* names = nullptr;
  std::size_t nameSize = 0;
  int workers = 0;
  // As many as the workers, or with a checksum list one per piece.
  int ranges = 0;
  bool perPiece = false;
};

void giveBack(Platform& os, Layout& layout) {
  if (layout.teamBlock != nullptr) {
    os.giveBackMemory(layout.teamBlock);
  }
  if (layout.planBlock != nullptr) {
    os.giveBackMemory(layout.planBlock);
  }
  layout = Layout{};
}

std::size_t rounded(std::size_t size) {
  const std::size_t unit = alignof(std::max_align_t);
  return (size + unit - 1) / unit * unit;
}

// Carves size bytes off a block, aligned for anything.
std::uint8_t* carve(std::uint8_t*& at, std::size_t size) {
  std::uint8_t* part = at;
  at += rounded(size);
  return part;
}

char* nameOf(const Layout& layout, int piece) {
  return layout.names + layout.nameSize * static_cast<std::size_t>(piece);
}

// The names of all planned pieces, numbered on from the first, which is
// open; true when none of the others exists (the input among them: the
// copy one by one refuses it as it comes), no two are the same, and the
// series holds them all.
bool nameFreePieces(const SplitJob& job, Platform& os, Layout& layout) {
  std::strcpy(layout.names, job.outputName);
  for (int k = 1; k < layout.plan.count; ++k) {
    char* name = nameOf(layout, k);
    if (!nextPieceName(nameOf(layout, k - 1), name, layout.nameSize) ||
        os.fileExists(name)) {
      return false;
    }
    for (int j = 0; j < k; ++j) {
      if (std::strcmp(nameOf(layout, j), name) == 0) {
        return false;
      }
    }
  }
  return true;
}

// What reading back adds: for each piece a state and a digest, for each
// worker a hash state.
std::size_t readBackTeamBytes(const Layout& layout) {
  if (!layout.perPiece) {
    return 0;
  }
  const auto count = static_cast<std::size_t>(layout.plan.count);
  const auto workers = static_cast<std::size_t>(layout.workers);
  return rounded(count * sizeof(std::atomic<std::uint32_t>)) +
         rounded(count * digestBytes) + rounded(workers * sizeof(Sha256State));
}

std::size_t teamBytes(const Layout& layout) {
  const auto count = static_cast<std::size_t>(layout.plan.count);
  const auto workers = static_cast<std::size_t>(layout.workers);
  const auto ranges = static_cast<std::size_t>(layout.ranges);
  return rounded(count * layout.nameSize) + rounded(count * sizeof(Piece)) +
         rounded(count * sizeof(FileHandle)) +
         rounded(count * sizeof(std::int64_t)) +
         rounded(ranges * sizeof(std::atomic<std::int64_t>)) +
         rounded(ranges * sizeof(FailurePoint)) + readBackTeamBytes(layout) +
         workers * static_cast<std::size_t>(copyBufferSize);
}

// Plans the pieces, names them and works out the workers. False when the
// run is to go block by block after all.
bool planRun(const SplitJob& job, Platform& os, std::int64_t length,
             bool hashing, Layout& layout) {
  const bool boundaries = job.lineEnd || job.pageEnd;
  const std::size_t planSize = rounded(
      sizeof(PlannedPiece) * static_cast<std::size_t>(maxPlannedPieces));
  layout.planBlock = static_cast<std::uint8_t*>(os.obtainMemory(
      planSize + (boundaries ? static_cast<std::size_t>(copyBufferSize) : 0)));
  if (layout.planBlock == nullptr) {
    return false;
  }
  layout.plan.pieces = reinterpret_cast<PlannedPiece*>(layout.planBlock);
  std::uint8_t* block = boundaries ? layout.planBlock + planSize : nullptr;
  if (!planPieces(job, os, length, block, layout.plan) ||
      layout.plan.count < 2) {
    return false;
  }
  layout.workers = os.sideBySideWorkers(job.input, job.output, length,
                                        layout.plan.count, hashing);
  if (layout.workers < 2) {
    return false;
  }
  // Hashing, each worker takes the next whole piece and reads it back as
  // it writes it: the hash is of the bytes on disk, and a piece's digest
  // is there as soon as its writer is done.
  layout.perPiece = hashing;
  layout.ranges = hashing ? layout.plan.count : layout.workers;
  // Each slot holds the longest name the rule gives this series, however
  // the first one reads.
  const std::size_t firstLength = std::strlen(job.outputName);
  const std::size_t ruleLength = pieceNameLength(job.outputName);
  layout.nameSize = (firstLength > ruleLength ? firstLength : ruleLength) + 1;
  layout.teamBlock =
      static_cast<std::uint8_t*>(os.obtainMemory(teamBytes(layout)));
  if (layout.teamBlock == nullptr) {
    return false;
  }
  layout.names = reinterpret_cast<char*>(layout.teamBlock);
  return nameFreePieces(job, os, layout);
}

// Lays the team's parts out in its block.
void layTeam(Layout& layout, Team& team, FileHandle*& files,
             std::int64_t*& starts) {
  const auto count = static_cast<std::size_t>(layout.plan.count);
  const auto workers = static_cast<std::size_t>(layout.workers);
  const auto ranges = static_cast<std::size_t>(layout.ranges);
  std::uint8_t* at = layout.teamBlock;
  carve(at, count * layout.nameSize);
  team.pieces = reinterpret_cast<Piece*>(carve(at, count * sizeof(Piece)));
  files = reinterpret_cast<FileHandle*>(carve(at, count * sizeof(FileHandle)));
  starts =
      reinterpret_cast<std::int64_t*>(carve(at, count * sizeof(std::int64_t)));
  team.rangeDone = reinterpret_cast<std::atomic<std::int64_t>*>(
      carve(at, ranges * sizeof(std::atomic<std::int64_t>)));
  team.rangeFailure =
      reinterpret_cast<FailurePoint*>(carve(at, ranges * sizeof(FailurePoint)));
  if (layout.perPiece) {
    team.readBackStates = reinterpret_cast<std::atomic<std::uint32_t>*>(
        carve(at, count * sizeof(std::atomic<std::uint32_t>)));
    team.hashes.digests = reinterpret_cast<std::uint8_t(*)[digestBytes]>(
        carve(at, count * digestBytes));
    team.hashes.states = reinterpret_cast<Sha256State*>(
        carve(at, workers * sizeof(Sha256State)));
    for (std::size_t k = 0; k < count; ++k) {
      new (&team.readBackStates[k]) std::atomic<std::uint32_t>(0);
    }
  }
  team.buffers = at;
  for (std::size_t k = 0; k < count; ++k) {
    new (&team.pieces[k]) Piece();
  }
  for (std::size_t r = 0; r < ranges; ++r) {
    new (&team.rangeDone[r]) std::atomic<std::int64_t>(0);
    new (&team.rangeFailure[r]) FailurePoint();
  }
}

// Guards the pieces, then creates those after the first in number order,
// as the block-by-block copy would, and sets the team up over them.
bool startTeam(SplitJob& job, Platform& os, Layout& layout, Team& team) {
  FileHandle* files = nullptr;
  std::int64_t* starts = nullptr;
  layTeam(layout, team, files, starts);
  // team.os was set before the workers started: they wait through it.
  team.job = &job;
  team.count = layout.plan.count;
  team.ranges = layout.ranges;
  team.perPiece = layout.perPiece;
  if (team.perPiece) {
    team.hashes.os = &os;
    team.readBack.add(hashConsumer(team.hashes));
  }
  const char* names[maxPlannedPieces];
  for (int k = 0; k < team.count; ++k) {
    Piece& p = team.pieces[k];
    p.start = layout.plan.pieces[k].start;
    p.length = layout.plan.pieces[k].length;
    p.name = nameOf(layout, k);
    names[k] = p.name;
    starts[k] = p.start;
    files[k] = noFile;
  }
  team.starts = starts;
  team.pieces[0].file = files[0] = job.output;
  team.createdSoFar.store(1);
  if (!os.guardPieces(names, starts, team.count, files, &team.createdSoFar,
                      &team.kept)) {
    return false;
  }
  team.created = team.count;
  for (int k = 1; k < team.count; ++k) {
    const FileHandle file = os.createOutputFile(team.pieces[k].name);
    if (file == noFile) {
      team.created = k;
      team.createReason = os.failureReason();
      break;
    }
    team.pieces[k].file = files[k] = file;
    team.createdSoFar.store(k + 1);
    if (job.outputsOpened < UINT32_MAX) {
      ++job.outputsOpened;
    }
  }
  // After a creation that failed, only the block that its piece begins in
  // is still read, as the block-by-block copy reads it before the switch.
  team.end = team.created == team.count
                 ? layout.plan.covered
                 : (team.pieces[team.created].start / copyBufferSize + 1) *
                       copyBufferSize;
  return true;
}

// Lets the started workers begin; with ranges 0 they end at once.
void releaseWorkers(Team& team, int started) {
  team.working.store(started);
  team.go.store(1, std::memory_order_release);
  team.os->wakeAllWaiting(team.go);
}

// Lets the workers run and, on this thread meanwhile, writes the progress
// lines; gives the earliest failure met.
FailurePoint runTeam(Team& team, Announcer& announcer, int started) {
  Platform& os = *team.os;
  releaseWorkers(team, started);
  for (;;) {
    const std::uint32_t seen = team.progress.load(std::memory_order_acquire);
    announceWhileRunning(team, announcer);
    if (announcer.stuck || team.working.load() == 0) {
      break;
    }
    os.waitForChange(team.progress, seen);
  }
  os.joinWorkers();
  FailurePoint earliest = announcer.failure;
  for (int range = 0; range < team.ranges; ++range) {
    if (team.rangeFailure[range].before(earliest)) {
      earliest = team.rangeFailure[range];
    }
  }
  announceAtEnd(team, announcer, earliest);
  return announcer.failure.before(earliest) ? announcer.failure : earliest;
}

// Leaves what the block-by-block copy would have left at the earliest
// failure: the pieces announced, the last of them cut where that copy
// stopped writing it; the later ones, created here ahead of time, go.
[[noreturn]] void endAfterFailure(Team& team, const FailurePoint& earliest,
                                  Layout& layout) {
  SplitJob& job = *team.job;
  Platform& os = *team.os;
  // The same cut as a signal's: the piece holding the point where that
  // copy stopped writing is cut there, and every later one goes.
  const std::int64_t stoppedAt = earliest.rank == FailurePoint::switchTo
                                     ? team.pieces[earliest.piece].start
                                     : earliest.offset;
  const int holding = pieceHoldingOffset(team.starts, team.created, stoppedAt);
  const Piece& cut = team.pieces[holding];
  if (cut.file != noFile && stoppedAt < cut.start + cut.length) {
    os.truncateFile(cut.file, stoppedAt - cut.start);
  }
  for (int k = holding + 1; k < team.created; ++k) {
    os.abandonPiece(team.pieces[k].file, team.pieces[k].name);
  }
  // A piece cut to nothing after the pieces announced goes too.
  if (holding > 0 && team.pieces[holding].file != job.output &&
      stoppedAt == cut.start) {
    os.abandonPiece(cut.file, cut.name);
  }
  // The piece names live in the layout, given back below.
  const bool read = earliest.rank == FailurePoint::read;
  if (!read && earliest.name != nullptr) {
    std::strcpy(job.outputName, earliest.name);
  }
  os.unguardPieces();
  giveBack(os, layout);
  if (earliest.endedAt >= 0) {
    failShortInput(job, os, earliest.endedAt, team.length);
  }
  failWithReason(
      job, os, read ? RunEndingError::ReadFailed : RunEndingError::WriteFailed,
      read ? job.inputName : job.outputName, earliest.reason);
}

// With /R into a folder the set is folded from the input beside the
// workers, where every piece's final length is known now: the bytes after
// the whole blocks go into the last piece, which has the room for them.
void foldRecoveryFromPlan(SplitJob& job, Platform& os, const Layout& layout,
                          const Team& team, std::int64_t length) {
  const std::int64_t tail = length - layout.plan.covered;
  if (job.recoveryCount == 0 || team.created != team.count ||
      (layout.plan.switchPending ? tail != 0 : tail > layout.plan.budget)) {
    return;
  }
  const auto count = static_cast<std::size_t>(team.count);
  auto* block = static_cast<std::uint8_t*>(
      os.obtainMemory(count * (sizeof(const char*) + sizeof(std::int64_t))));
  if (block == nullptr) {
    return;
  }
  auto* lengths = reinterpret_cast<std::int64_t*>(block);
  auto* names = reinterpret_cast<const char**>(lengths + count);
  for (std::size_t k = 0; k < count; ++k) {
    names[k] = team.pieces[k].name;
    lengths[k] = team.pieces[k].length;
  }
  lengths[count - 1] += tail;
  foldRecoveryBeside(job, os, job.input,
                     PlannedSeries{team.count, names, team.starts, lengths});
  os.giveBackMemory(block);
}

}  // namespace

bool copySideBySide(SplitJob& job, Platform& os, const CopyRoutes& routes,
                    std::int64_t length, CopyTail& tail) {
  const bool hashing =
      routes.open(CopyRoute::hashing) &&
      whereHashed(CopyRoute::sideBySide) == HashPlace::byItsWriter;
  if (!routes.open(CopyRoute::sideBySide) ||
      os.sideBySideWorkers(job.input, job.output, length, 2, hashing) < 2) {
    return false;
  }
  Layout layout;
  Team team;
  team.length = length;
  // The workers wait on the platform from their start on.
  team.os = &os;
  if (!planRun(job, os, length, hashing, layout)) {
    giveBack(os, layout);
    return false;
  }
  // The threads are had before any piece is created: where none can be
  // had, nothing is done here and the block-by-block copy, which answers
  // every signal as it comes, makes the pieces one after the other.
  const int started = os.startWorkers(layout.workers, work, &team);
  if (started == 0) {
    giveBack(os, layout);
    return false;
  }
  if (!startTeam(job, os, layout, team)) {
    team.ranges = 0;
    releaseWorkers(team, started);
    os.joinWorkers();
    giveBack(os, layout);
    return false;
  }
  foldRecoveryFromPlan(job, os, layout, team, length);
  Announcer announcer;
  const FailurePoint earliest = runTeam(team, announcer, started);
  if (earliest.failed()) {
    endAfterFailure(team, earliest, layout);
  }
  const Piece& last = team.pieces[team.count - 1];
  // The tail is counted on from all of the last piece.
  job.pieceBytes = last.length;
  job.bytesCopied = layout.plan.covered;
  const bool outputAtEnd = os.seekTo(last.file, last.length);
  const bool inputAtTail = os.seekTo(job.input, layout.plan.covered);
  tail.offset = layout.plan.covered;
  tail.budget = layout.plan.budget;
  tail.switchPending = layout.plan.switchPending;
  if (job.writeSums && team.lastReader >= 0) {
    expectHashedPiece(job, last.name, team.hashes.states[team.lastReader],
                      last.length);
  }
  os.unguardPieces();
  giveBack(os, layout);
  if (!inputAtTail) {
    failRun(job, os, RunEndingError::ReadFailed);
  }
  if (!outputAtEnd) {
    failRun(job, os, RunEndingError::WriteFailed);
  }
  return true;
}

}  // namespace fenwix
