#include "split/side_by_side.h"

#include <atomic>
#include <cstring>
#include <new>

#include "run/errors.h"
#include "split/copy_engine.h"
#include "split/output_series.h"
#include "split/piece_plan.h"

namespace fenwix {

namespace {

// Bytes of one positioned read and write. Larger moves cost memory for
// little time; smaller ones cost more CPU.
constexpr std::int64_t moveBytes = 64 * 1024;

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
  // Bytes of the piece not yet written.
  std::atomic<std::int64_t> left{0};
  // The block holding the piece's first byte has been read.
  std::atomic<std::uint8_t> headRead{0};
};

// What the workers share. Each worker takes whole ranges of blocks, one
// after the other, and moves them in ascending order; pieces are laid over
// the ranges, so a range may feed several pieces and a piece come from
// several ranges.
struct Team {
  SplitJob* job = nullptr;
  Platform* os = nullptr;
  Piece* pieces = nullptr;
  std::atomic<std::uint8_t>* done = nullptr;
  int count = 0;
  // Pieces [0, created) exist; creating piece created failed, if it is
  // below count.
  int created = 0;
  // The workers read [0, end), whole blocks.
  std::int64_t end = 0;
  int ranges = 0;
  std::atomic<int> nextRange{0};
  std::atomic<int> nextBuffer{0};
  std::uint8_t* buffers = nullptr;
  // The first failure met in each range.
  FailurePoint* rangeFailure = nullptr;
  // No worker starts a move beyond the earliest failure met so far.
  std::atomic<std::int64_t> stopAt{INT64_MAX};
  std::atomic<std::uint32_t> progress{0};
  std::atomic<int> working{0};
};

void tellProgress(Team& team) {
  team.progress.fetch_add(1, std::memory_order_release);
  team.progress.notify_all();
}

void noteFailure(Team& team, int range, const FailurePoint& failure) {
  team.rangeFailure[range] = failure;
  std::int64_t seen = team.stopAt.load();
  while (failure.offset < seen &&
         !team.stopAt.compare_exchange_weak(seen, failure.offset)) {
  }
  tellProgress(team);
}

// Writes the bytes read from offset from on into the pieces they belong
// to; piece is the index of the piece holding from, or one before it.
// Bytes past the last piece that exists are only read: their block is the
// one the block-by-block copy reads before it creates the next piece.
bool deliver(Team& team, int range, const std::uint8_t* bytes,
             std::int64_t from, std::int64_t count, int& piece) {
  const std::int64_t stop = from + count;
  for (std::int64_t at = from; at < stop;) {
    while (piece < team.count &&
           team.pieces[piece].start + team.pieces[piece].length <= at) {
      ++piece;
    }
    if (piece == team.count) {
      return true;
    }
    Piece& p = team.pieces[piece];
    const std::int64_t pieceEnd = p.start + p.length;
    const std::int64_t part = (pieceEnd < stop ? pieceEnd : stop) - at;
    if (at == p.start) {
      p.headRead.store(1);
      tellProgress(team);
    }
    if (piece < team.created) {
      const std::int64_t written =
          team.os->writeAt(p.file, bytes + (at - from),
                           static_cast<std::size_t>(part), at - p.start);
      if (written != part) {
        noteFailure(team, range,
                    {at + (written > 0 ? written : 0), FailurePoint::write});
        return false;
      }
      if (p.left.fetch_sub(part) == part) {
        team.done[piece].store(1);
        tellProgress(team);
      }
    }
    at += part;
  }
  return true;
}

// One move: a positioned read of count bytes and their writes. A read that
// fails is made again block by block, so that the failure falls on its
// own block after the blocks before it are out, as one block after the
// other would have it.
bool moveBytesAt(Team& team, int range, std::uint8_t* buffer, std::int64_t from,
                 std::int64_t count, int& piece) {
  Platform& os = *team.os;
  if (os.readAt(team.job->input, buffer, static_cast<std::size_t>(count),
                from) == count) {
    return deliver(team, range, buffer, from, count, piece);
  }
  // Each block as the block-by-block copy reads it, whole, and its bytes of
  // this move written after it. What another worker may have written of
  // the failing block is cut off at the end.
  std::uint8_t* block = buffer + moveBytes;
  const std::int64_t stop = from + count;
  for (std::int64_t at = from; at < stop;) {
    const std::int64_t blockStart = at / copyBufferSize * copyBufferSize;
    const std::int64_t blockEnd = blockStart + copyBufferSize;
    if (os.readAt(team.job->input, block,
                  static_cast<std::size_t>(copyBufferSize),
                  blockStart) != copyBufferSize) {
      noteFailure(team, range, {blockStart, FailurePoint::read});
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

// Where the move from at ends: within one piece, on a multiple of
// moveBytes from the piece's start, so that the writes cover whole pages of
// the piece (writes that start inside a page cost about a quarter more
// CPU than reads that do).
std::int64_t moveEnd(const Team& team, std::int64_t at, std::int64_t last,
                     int piece) {
  while (piece < team.count &&
         team.pieces[piece].start + team.pieces[piece].length <= at) {
    ++piece;
  }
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

void copyRangeOfBlocks(Team& team, int range, std::uint8_t* buffer) {
  const std::int64_t blocks = team.end / copyBufferSize;
  const std::int64_t first = blocks * range / team.ranges * copyBufferSize;
  const std::int64_t last = blocks * (range + 1) / team.ranges * copyBufferSize;
  int piece = 0;
  for (std::int64_t at = first; at < last;) {
    if (at > team.stopAt.load()) {
      return;  // all of it would come after a failure already met
    }
    const std::int64_t end = moveEnd(team, at, last, piece);
    if (!moveBytesAt(team, range, buffer, at, end - at, piece)) {
      return;
    }
    at = end;
  }
}

void work(void* context) {
  Team& team = *static_cast<Team*>(context);
  std::uint8_t* buffer = team.buffers + team.nextBuffer.fetch_add(1) *
                                            (moveBytes + copyBufferSize);
  for (int range = team.nextRange.fetch_add(1); range < team.ranges;
       range = team.nextRange.fetch_add(1)) {
    copyRangeOfBlocks(team, range, buffer);
  }
  team.working.fetch_sub(1);
  tellProgress(team);
}

// The progress lines and the switches, in the order of the block-by-block
// copy: piece k is announced once every piece before it is complete and
// the block holding its first byte was read, right after the piece before
// it is closed (and after it was created: all pieces were created at the
// start, and a creation that failed is met here, in its place).
struct Announcer {
  int next = 0;
  bool stuck = false;
  FailurePoint failure;
};

bool headRead(const Team& team, int piece) {
  // An empty piece begins where the next one does, in the same block.
  while (piece < team.count && team.pieces[piece].length == 0) {
    ++piece;
  }
  return piece < team.count && team.pieces[piece].headRead.load() != 0;
}

void stick(Team& team, Announcer& at, const FailurePoint& failure) {
  at.stuck = true;
  at.failure = failure;
  std::int64_t seen = team.stopAt.load();
  while (failure.offset < seen &&
         !team.stopAt.compare_exchange_weak(seen, failure.offset)) {
  }
}

void advance(Team& team, Announcer& at) {
  SplitJob& job = *team.job;
  while (!at.stuck && at.next < team.count) {
    const int k = at.next;
    if (k > 0 && team.pieces[k - 1].left.load() != 0) {
      return;
    }
    if (!headRead(team, k)) {
      return;
    }
    Piece& p = team.pieces[k];
    if (k > 0) {
      const bool closed = team.os->closeFile(team.pieces[k - 1].file);
      team.pieces[k - 1].file = noFile;
      job.output = noFile;
      if (!closed) {
        stick(team, at, {p.start, FailurePoint::switchTo, k, 0});
        return;
      }
      std::strcpy(job.outputName, p.name);
      if (k >= team.created) {
        stick(team, at, {p.start, FailurePoint::switchTo, k, 1});
        return;
      }
      job.output = p.file;
    }
    announceOutput(job, *team.os);
    ++at.next;
  }
}

// Memory of one side-by-side copy, obtained in two blocks.
struct Layout {
  std::uint8_t* planBlock = nullptr;
  std::uint8_t* teamBlock = nullptr;
  PiecePlan plan;
  std::uint8_t* readBuffer = nullptr;
  char* names = nullptr;
  std::size_t nameSize = 0;
  int workers = 0;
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

// Carves size bytes, aligned for any of the parts, off a block.
std::uint8_t* carve(std::uint8_t*& at, std::size_t size) {
  std::uint8_t* part = at;
  at += (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
        alignof(std::max_align_t);
  return part;
}

const char* nameOf(const Layout& layout, int piece) {
  return layout.names + layout.nameSize * static_cast<std::size_t>(piece);
}

// The names of all planned pieces, numbered on from the first, which is
// open; true when none of the others exists and no two are the same.
bool nameFreePieces(const SplitJob& job, Platform& os, Layout& layout) {
  const int count = layout.plan.count;
  std::strcpy(layout.names, job.outputName);
  for (int k = 1; k < count; ++k) {
    char* name = layout.names + layout.nameSize * static_cast<std::size_t>(k);
    nextPieceName(nameOf(layout, k - 1), name);
    if (os.fileExists(name)) {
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

std::size_t teamBytes(const Layout& layout) {
  const auto count = static_cast<std::size_t>(layout.plan.count);
  const auto workers = static_cast<std::size_t>(layout.workers);
  const std::size_t round = alignof(std::max_align_t);
  auto rounded = [round](std::size_t n) {
    return (n + round - 1) / round * round;
  };
  return rounded(count * layout.nameSize) + rounded(count * sizeof(Piece)) +
         rounded(count * sizeof(std::atomic<std::uint8_t>)) +
         rounded(workers * sizeof(FailurePoint)) +
         workers * static_cast<std::size_t>(moveBytes + copyBufferSize);
}

// Plans the pieces, names them and works out the workers. False when the
// run is to go block by block after all.
bool planRun(const SplitJob& job, Platform& os, std::int64_t length,
             Layout& layout) {
  const bool boundaries = job.lineEnd != 0 || job.pageEnd != 0;
  const std::size_t planSize =
      sizeof(PlannedPiece) * static_cast<std::size_t>(maxPlannedPieces);
  layout.planBlock = static_cast<std::uint8_t*>(os.obtainMemory(
      planSize + (boundaries ? static_cast<std::size_t>(copyBufferSize) : 0)));
  if (layout.planBlock == nullptr) {
    return false;
  }
  std::uint8_t* at = layout.planBlock;
  layout.plan.pieces = reinterpret_cast<PlannedPiece*>(carve(at, planSize));
  layout.readBuffer = boundaries ? at : nullptr;
  if (!planPieces(job, os, length, layout.readBuffer, layout.plan) ||
      layout.plan.count < 2) {
    return false;
  }
  layout.workers =
      os.sideBySideWorkers(job.input, job.output, length, layout.plan.count);
  if (layout.workers < 2) {
    return false;
  }
  layout.nameSize = std::strlen(job.outputName) + 1;
  layout.teamBlock =
      static_cast<std::uint8_t*>(os.obtainMemory(teamBytes(layout)));
  if (layout.teamBlock == nullptr) {
    return false;
  }
  layout.names = reinterpret_cast<char*>(layout.teamBlock);
  return nameFreePieces(job, os, layout);
}

// Creates the pieces after the first in number order, as the block-by-block
// copy would, and sets the team up over them.
bool startTeam(SplitJob& job, Platform& os, Layout& layout, Team& team) {
  const int count = layout.plan.count;
  std::uint8_t* at = layout.teamBlock;
  carve(at, static_cast<std::size_t>(count) * layout.nameSize);
  team.pieces = reinterpret_cast<Piece*>(
      carve(at, static_cast<std::size_t>(count) * sizeof(Piece)));
  team.done = reinterpret_cast<std::atomic<std::uint8_t>*>(carve(
      at, static_cast<std::size_t>(count) * sizeof(std::atomic<std::uint8_t>)));
  team.rangeFailure = reinterpret_cast<FailurePoint*>(carve(
      at, static_cast<std::size_t>(layout.workers) * sizeof(FailurePoint)));
  for (int k = 0; k < count; ++k) {
    new (&team.pieces[k]) Piece();
    new (&team.done[k]) std::atomic<std::uint8_t>(0);
  }
  for (int w = 0; w < layout.workers; ++w) {
    new (&team.rangeFailure[w]) FailurePoint();
  }
  team.buffers = at;
  team.job = &job;
  team.os = &os;
  team.count = count;
  team.ranges = layout.workers;
  team.created = count;
  for (int k = 0; k < count; ++k) {
    Piece& p = team.pieces[k];
    p.start = layout.plan.pieces[k].start;
    p.length = layout.plan.pieces[k].length;
    p.name = nameOf(layout, k);
    p.file = k == 0 ? job.output : noFile;
    if (k > 0 && team.created == count) {
      p.file = os.createOutputFile(p.name);
      if (p.file == noFile) {
        team.created = k;
      } else if (job.outputsOpened < UINT32_MAX) {
        ++job.outputsOpened;
      }
    }
    p.left.store(k < team.created ? p.length : 0);
    team.done[k].store(k >= team.created || p.length == 0 ? 1 : 0);
  }
  // After a creation that failed, only the block that its piece begins in
  // is still read, as the block-by-block copy reads it before the switch.
  team.end = team.created == count
                 ? layout.plan.covered
                 : (team.pieces[team.created].start / copyBufferSize + 1) *
                       copyBufferSize;
  const char* names[maxPlannedPieces];
  for (int k = 0; k < team.created; ++k) {
    names[k] = team.pieces[k].name;
  }
  if (!os.guardPieces(names, team.created, team.done)) {
    for (int k = 1; k < team.created; ++k) {
      os.closeFile(team.pieces[k].file);
      os.deleteFile(team.pieces[k].name);
    }
    return false;
  }
  return true;
}

// Runs the workers and, on this thread meanwhile, the progress lines.
void runTeam(Team& team, Announcer& announcer) {
  Platform& os = *team.os;
  team.working.store(team.ranges);
  const int started = os.startWorkers(team.ranges, work, &team);
  if (started == 0) {
    work(&team);  // no thread to be had: the same work, here
  } else {
    team.working.fetch_sub(team.ranges - started);
  }
  for (;;) {
    const std::uint32_t seen = team.progress.load(std::memory_order_acquire);
    advance(team, announcer);
    if (announcer.stuck || team.working.load() == 0) {
      break;
    }
    team.progress.wait(seen);
  }
  if (started > 0) {
    os.joinWorkers();
  }
  advance(team, announcer);
}

// Leaves what the block-by-block copy would have left at the earliest
// failure: the pieces announced, the last of them cut where that copy
// stopped writing it; the later ones, created here ahead of time, go.
[[noreturn]] void endAfterFailure(Team& team, const Announcer& announcer,
                                  const FailurePoint& worst, Layout& layout) {
  SplitJob& job = *team.job;
  Platform& os = *team.os;
  const int kept = announcer.next > 0 ? announcer.next - 1 : 0;
  const Piece& last = team.pieces[kept];
  if (worst.rank != FailurePoint::switchTo && last.file != noFile &&
      worst.offset >= last.start && worst.offset < last.start + last.length) {
    os.truncateFile(last.file, worst.offset - last.start);
  }
  for (int k = kept + 1; k < team.created; ++k) {
    os.closeFile(team.pieces[k].file);
    os.deleteFile(team.pieces[k].name);
  }
  os.unguardPieces();
  giveBack(os, layout);
  reportError(job, os,
              worst.rank == FailurePoint::read ? ErrorCode::ReadFailed
                                               : ErrorCode::WriteFailed);
  __builtin_unreachable();  // both errors end the run
}

}  // namespace

bool copySideBySide(SplitJob& job, Platform& os, CopyTail& tail) {
  if (job.floppyPause != 0 || job.fitToDisk != 0 || job.stopAtEof != 0 ||
      job.maxSize < 1 || job.output == noFile) {
    return false;
  }
  const std::int64_t length = os.seekToEnd(job.input);
  if (!os.seekToStart(job.input) || length < 2 * copyBufferSize ||
      os.sideBySideWorkers(job.input, job.output, length, 2) < 2) {
    return false;
  }
  Layout layout;
  if (!planRun(job, os, length, layout)) {
    giveBack(os, layout);
    return false;
  }
  Team team;
  Announcer announcer;
  if (!startTeam(job, os, layout, team)) {
    giveBack(os, layout);
    return false;
  }
  runTeam(team, announcer);
  FailurePoint worst = announcer.failure;
  for (int range = 0; range < team.ranges; ++range) {
    if (team.rangeFailure[range].before(worst)) {
      worst = team.rangeFailure[range];
    }
  }
  if (worst.failed()) {
    endAfterFailure(team, announcer, worst, layout);
  }
  const Piece& last = team.pieces[team.count - 1];
  const bool outputAtEnd = os.seekTo(last.file, last.length);
  const bool inputAtTail = os.seekTo(job.input, layout.plan.covered);
  tail.offset = layout.plan.covered;
  tail.budget = layout.plan.budget;
  tail.switchPending = layout.plan.switchPending;
  os.unguardPieces();
  giveBack(os, layout);
  if (!inputAtTail) {
    reportError(job, os, ErrorCode::ReadFailed);
  }
  if (!outputAtEnd) {
    reportError(job, os, ErrorCode::WriteFailed);
  }
  return true;
}

}  // namespace fenwix
