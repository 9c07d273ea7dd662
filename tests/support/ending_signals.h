// The signals that end the program, written out once for every test that
// sends them: each catchable signal whose default action ends a process,
// and the real-time ones. SIGPIPE, which the program ignores, is not one.
#ifndef FENWIX_TESTS_SUPPORT_ENDING_SIGNALS_H_
#define FENWIX_TESTS_SUPPORT_ENDING_SIGNALS_H_

#include <signal.h>

#include <vector>

namespace fenwix::testing {

inline std::vector<int> everyEndingSignal() {
  std::vector<int> all = {
      SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
      SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT,
      SIGXCPU, SIGXFSZ, SIGIO,   SIGVTALRM, SIGPROF, SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
    all.push_back(s);
  }
  return all;
}

}  // namespace fenwix::testing

#endif  // FENWIX_TESTS_SUPPORT_ENDING_SIGNALS_H_
