// Pieces being written side by side: what an ending may leave of them is
// what one piece after the other could have left, the input's bytes below
// one offset. The piece that holds the offset is cut there and every later
// one goes: the one cut rule, for a signal that ends the run and for a run
// that fails.
#ifndef FENWIX_PLATFORM_PIECE_GUARD_H_
#define FENWIX_PLATFORM_PIECE_GUARD_H_

#include <atomic>
#include <cstdint>

namespace fenwix {

// Of count pieces in number order, beginning at these input offsets, the
// one that holds offset: the last whose start is at or below it.
int pieceHoldingOffset(const std::int64_t* starts, int count,
                       std::int64_t offset);

// Until unguardPieces, an ending signal cuts the first *created of these
// pieces (open on files) at *kept, all read as they are then, so they must
// stay until unguardPieces.
void guardPieces(const std::int64_t* starts, int count, const int* files,
                 const std::atomic<int>* created,
                 const std::atomic<std::int64_t>* kept);
void unguardPieces();

// For the handler of a signal sent from outside: stops the writes into
// the guarded pieces, waits for those under way (but one this thread was
// making when the signal came), then cuts the pieces. Nothing when none
// are guarded. Safe in a signal handler.
void cutGuardedPieces();

// Around every write into a guarded piece: false when an ending has
// stopped the writes and nothing more may be written.
bool beginPieceWrite();
void endPieceWrite();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PIECE_GUARD_H_
