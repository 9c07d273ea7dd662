// Pieces being written side by side that a signal ending the run must not
// leave behind: a piece one after the other could never leave a piece
// after an unfinished one, so those are removed in the handler.
#ifndef FENWIX_PLATFORM_PIECE_GUARD_H_
#define FENWIX_PLATFORM_PIECE_GUARD_H_

#include <atomic>
#include <cstdint>

namespace fenwix {

// Guards count pieces, named as the user typed them, in number order; done[i]
// turns non-zero once piece i holds all its bytes. The names are copied;
// done must stay until unguardPieces. Installs the handlers of the signals
// that end the program (not those ignored), which then go on to what was
// there before. False when the table cannot be had (nothing is guarded).
bool guardPieces(const char* const* names, int count,
                 const std::atomic<std::uint8_t>* done);

// Ends the guard and puts the handlers found back.
void unguardPieces();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PIECE_GUARD_H_
