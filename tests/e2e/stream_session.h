// Runs the real binary with its standard input a pipe that the test writes
// as a slow producer would (`tar c ... | fenwix - ...`): in chunks of
// random sizes with pauses between them. The keyboard is a pseudo terminal
// that is the program's controlling terminal (standard output goes there
// too), or, without one, there is no controlling terminal at all.
#ifndef FENWIX_TESTS_E2E_STREAM_SESSION_H_
#define FENWIX_TESTS_E2E_STREAM_SESSION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "support/process_driver.h"

namespace fenwix::testing {

// How the data goes into the pipe.
struct Chunking {
  std::uint32_t seed = 1;
  // Each write takes 1 to maxChunk bytes.
  std::size_t maxChunk = 4096;
  // After about one write in pauseEvery, a pause of up to pauseMaxUs.
  int pauseEvery = 0;  // 0: no pauses
  int pauseMaxUs = 2000;
};

enum class Keyboard {
  terminal,  // a pseudo terminal is the controlling terminal
  none,      // no controlling terminal: standard output is a pipe
};

struct StreamRun {
  Ended ended;
  std::string screen;  // the terminal, or standard output without one
  std::string err;
  // The terminal's settings once the program has ended.
  struct termios settingsAfter = {};
};

// The data starts to flow once every answer has been typed, so that the
// program meets it as the writer writes it, not all there at once. Each
// answer's keys are typed on the terminal once its text (as the
// program writes it) has appeared after the text of the answer before, and
// the program is reading keys.
StreamRun runWithStream(const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& data,
                        const Chunking& chunking, Keyboard keyboard,
                        const std::vector<Answer>& answers = {},
                        int timeoutMs = patienceMs);

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_E2E_STREAM_SESSION_H_
