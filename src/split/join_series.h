// Reading a series back against its checksum list, piece by piece in
// number order: into one output (a join) or into nothing (a check). The
// writer is the run's thread; each piece is hashed beside it, on threads
// that read the piece themselves, so that the copy never waits on the
// hash.
#ifndef FENWIX_SPLIT_JOIN_SERIES_H_
#define FENWIX_SPLIT_JOIN_SERIES_H_

#include <cstddef>

#include "job/split_job.h"
#include "platform/platform.h"
#include "text/sums_list.h"

namespace fenwix {

// The most pieces a series has: three digits of number.
inline constexpr int mostListedPieces = 999;

// The pieces as the lists read so far give them, in number order.
struct SeriesList {
  ListedPiece* pieces = nullptr;
  int count = 0;
  // A whole list was read: count is every piece of the series.
  bool whole = false;
};

enum class ListReading {
  read,        // taken in (and it agreed with what was known)
  missing,     // no file of that name
  unreadable,  // it could not be read
  malformed,   // a line is not a list line of this series
  disagrees,   // it names another piece or digest than a list before
};

// Reads the list file listName into list: its lines must be pieces of the
// series whose names' last part is stemLastPart, in rising number order;
// the lines that a list read before holds must be the same, and the rest
// are added. whole marks the list as the series' whole one.
ListReading readSeriesList(Platform& os, const char* listName,
                           const char* stemLastPart, bool whole,
                           SeriesList& list);

// Gives the list's memory back.
void forgetSeriesList(Platform& os, SeriesList& list);

enum class PieceVerdict {
  good,        // its bytes are those the list gives
  differs,     // read whole, but its digest is another
  unreadable,  // it could not be opened or read, or changed while read
  missing,     // there is no file of its name
};

// What a reading of pieces is for, and where their bytes go.
struct SeriesReading {
  // The folder of the pieces, as a prefix of their names ("A:", "dir/",
  // or nothing).
  const char* folder = nullptr;
  SeriesList list;
  // Where a join writes: an open file or standard output; noFile for a
  // check.
  FileHandle output = noFile;
  // A join prints "Reading NAME" for each piece; a check prints nothing
  // itself here.
  bool join = false;
  // A join whose bytes leave at once (standard output): each piece is
  // judged before the next is read. Into a file the copy runs ahead.
  bool judgeEachPiece = false;
  // A join that can rebuild what it does not find whole: every piece
  // goes to its own offset of the output (one missing leaves a hole to be
  // filled), one whose length is not its own is not copied at all, and
  // the reading goes on past pieces that are not good. nullptr for a
  // join that writes one piece after the other and stops at the first
  // that is not good.
  const std::int64_t* offsets = nullptr;
  const std::int64_t* lengths = nullptr;
};

// The result of reading pieces first to end-1 of the list.
struct PiecesRead {
  // A join stops at the first piece that is not good: its index, or end.
  int stoppedAt = 0;
  PieceVerdict verdict = PieceVerdict::good;
  // A write into the output failed (at the piece stoppedAt).
  bool writeFailed = false;
  const char* reason = nullptr;
};

// Reads pieces first to end-1 (at most maxWorkerPieces of them) from the
// folder: opens them, hashes each on a thread of its own while a join
// copies it to the output, and compares each digest with the list's.
// verdicts gets one verdict per piece (from index first); a join stops
// soon after the first that is not good (at once with judgeEachPiece),
// and names that one, unless it has the pieces' offsets.
inline constexpr int maxWorkerPieces = 32;
PiecesRead readPieces(Platform& os, SeriesReading& reading, int first, int end,
                      PieceVerdict* verdicts);

// The complete name of piece index of the list: the folder and its bare
// name.
void pieceNameOf(const SeriesReading& reading, int index,
                 char (&name)[nameBufferSize]);

}  // namespace fenwix

#endif  // FENWIX_SPLIT_JOIN_SERIES_H_
