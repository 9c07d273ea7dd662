// How a run ends, in one place: the one list of the signals that end it,
// the one handler they share, the one hold around what a signal must not
// split, and the one exit path. Both ways out do the same things in the
// same order: the pieces being written side by side are cut to what one
// piece after the other could leave (only when the program saw the end
// coming: an error, or a signal sent from outside), the pieces are settled
// (see piece_files.h), the progress line is erased, the terminal is put
// back, and the process ends as the signal or the status says.
#ifndef FENWIX_PLATFORM_RUN_ENDING_H_
#define FENWIX_PLATFORM_RUN_ENDING_H_

#include <signal.h>

namespace fenwix {

// A signal that ends the run, and whether the process may raise it on
// itself: a fault of its own, abort(), a write past its file size limit.
struct EndingSignal {
  int number;
  bool fault;
};

// Every catchable signal whose default action ends the process, the
// real-time ones too, in signal order; SIGPIPE, which the program ignores,
// is not among them. count is set to how many.
const EndingSignal* endingSignals(int& count);

// Installs the handler on every ending signal that was not ignored when
// the program started (those stay ignored), ignores SIGPIPE, and holds
// SIGXFSZ for good, so that a write past the file size limit fails with
// EFBIG wherever it is made. Call once, first.
void startRunEnding();

// Around a step that an ending signal must not split (a file created and
// not yet noted) and in the workers for good: every ending signal but the
// faults is held, and acts once released. A real fault is delivered to the
// thread that made it whatever the mask, so holding it would only lie.
void holdEndingSignals(sigset_t& before);
void releaseEndingSignals(const sigset_t& before);

// A write failed because of the file size limit: the run, once it has
// said so and settled its pieces, ends by SIGXFSZ as an unheld write past
// the limit would have ended it.
void noteFileSizeLimitMet();

// While a key is awaited no file is written: SIGXFSZ, sent from outside,
// may act then (in true) and is held again after (in false).
void letFileSizeSignalIn(bool in);

// The exit path. A run that failed (status 1) settles its pieces first.
[[noreturn]] void endRun(int status);

}  // namespace fenwix

#endif  // FENWIX_PLATFORM_RUN_ENDING_H_
