// The status line under "Writing NAME" on a terminal. Once a piece has been
// written for about a second with nothing else shown, the line gives the
// bytes written into the piece, the share of the input, the rate, the time
// taken and the time left, redrawn in place a few times a second and cut
// to the terminal's width, at once again when that width changes. Any
// other text erases it first, so the screen at the end holds exactly the
// program's own lines. Never drawn when neither standard output nor
// standard error is a terminal, nor by a job in the background.
#ifndef FENWIX_PLATFORM_PROGRESS_LINE_H_
#define FENWIX_PLATFORM_PROGRESS_LINE_H_

#include <cstdint>

namespace fenwix {

// Call once, at start, with the terminal to draw on (standard output's, or
// standard error's when standard output is not one), or -1 for none.
// Watches for changes of its size from then on.
void startProgressLine(int terminalFd);

// Between blocks of a piece. Reads a coarse clock and returns at once but a
// few times a second; does nothing at all off a terminal. inputLength is -1
// for an input without one.
void updateProgressLine(std::int64_t pieceBytes, std::int64_t inputDone,
                        std::int64_t inputLength);

// Before any other text, and after a key: erases the line when it is shown
// (the cursor back at column 1 of a blank row) and starts the second of
// quiet afresh.
void endProgressLine();

// Erases the line from a signal handler, with async-signal-safe calls only.
void eraseProgressLineFromHandler();

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_PROGRESS_LINE_H_
