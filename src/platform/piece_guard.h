// Pieces being written side by side that a signal ending the run must not
// leave as one piece after the other never could: only the input's bytes
// below a kept offset stay, so the piece holding it is cut there and every
// later one is removed, in the handler.
#ifndef FENWIX_PLATFORM_PIECE_GUARD_H_
#define FENWIX_PLATFORM_PIECE_GUARD_H_

#include <signal.h>

#include <atomic>
#include <cstdint>

namespace fenwix {

// Guards count pieces, named as the user typed them, in number order,
// beginning at these input offsets; the handler reads files (the open
// files of the first *created pieces), created and kept as they are then,
// so they must stay until unguardPieces. Installs the handlers of the
// signals that end the program (not those ignored), which then go on to
// what was there before. False when the table cannot be had (nothing is
// guarded).
bool guardPieces(const char* const* names, const std::int64_t* starts,
                 int count, const int* files, const std::atomic<int>* created,
                 const std::atomic<std::int64_t>* kept);

// Adds the signals the guard takes: every one that another process can send
// to end the run (the real-time ones too). Workers block them, so the
// thread that runs the handler is never one of the writers.
void addGuardedSignals(sigset_t& set);

// Ends the guard and puts the handlers found back.
void unguardPieces();

// Around every write into a guarded piece: false when a signal is ending
// the run and nothing more may be written. The handler cuts the pieces
// only once the writes begun before it are over, so that none lands after
// the cut.
bool beginPieceWrite();
void endPieceWrite();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PIECE_GUARD_H_
