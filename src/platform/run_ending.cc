#include "platform/run_ending.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/piece_files.h"
#include "platform/piece_guard.h"
#include "platform/progress_line.h"
#include "platform/terminal.h"

namespace fenwix {

namespace {

// The signals whose default action ends the process, and which of them the
// process may raise on itself.
constexpr EndingSignal fixedSignals[] = {
    {SIGHUP, false},    {SIGINT, false},    {SIGQUIT, false}, {SIGILL, true},
    {SIGTRAP, true},    {SIGABRT, true},    {SIGBUS, true},   {SIGFPE, true},
    {SIGUSR1, false},   {SIGSEGV, true},    {SIGUSR2, false}, {SIGALRM, false},
    {SIGTERM, false},   {SIGSTKFLT, false}, {SIGXCPU, false}, {SIGXFSZ, false},
    {SIGVTALRM, false}, {SIGPROF, false},   {SIGIO, false},   {SIGPWR, false},
    {SIGSYS, true}};
constexpr int fixedCount = sizeof fixedSignals / sizeof fixedSignals[0];
// With the real-time signals, at most this many.
EndingSignal allSignals[fixedCount + 64];
int allCount = 0;

// What each signal did when the program started: a signal that ends the
// program gets it back before it is raised again, so that it ends the
// program just as it would have without the handler.
struct sigaction startActions[NSIG];
sigset_t heldSignals;
// The run's own thread, where the pieces are created, closed and named.
pid_t runThread = 0;
std::atomic<bool> fileSizeLimitMet{false};

bool isFault(int signal) {
  for (int i = 0; i < fixedCount; ++i) {
    if (fixedSignals[i].number == signal) {
      return fixedSignals[i].fault;
    }
  }
  return false;
}

// Sent by another process (kill, sigqueue), or by the kernel for something
// outside the program (the terminal's Ctrl-C, a hang-up); not a fault the
// process made, nor abort() or raise() of its own.
bool sentFromOutside(int signal, const siginfo_t* info) {
  if (info == nullptr) {
    return true;
  }
  if (info->si_code <= 0) {
    return info->si_pid != getpid();
  }
  return info->si_code == SI_KERNEL && !isFault(signal);
}

// Only calls that are safe in a handler, on every path.
void endBySignal(int signal, siginfo_t* info, void*) {
  // A fault signal sent from outside may land on a writer, which does not
  // hold it: the run's own thread takes it, with what the sender gave, so
  // that nothing is created, closed or named beside the ending.
  if (sentFromOutside(signal, info) && info != nullptr &&
      static_cast<pid_t>(syscall(SYS_gettid)) != runThread &&
      syscall(SYS_rt_tgsigqueueinfo, getpid(), runThread, signal, info) ==
          0) {
    return;
  }
  // One that the process raised on itself publishes nothing further and
  // never waits for the writers (it may be one of them): it leaves what a
  // kill leaves, and the next run tidies up.
  if (sentFromOutside(signal, info)) {
    cutGuardedPieces();
    settlePieces();
  }
  eraseProgressLineFromHandler();
  restoreTerminalFromHandler();
  sigaction(signal, &startActions[signal], nullptr);
  // A fault the processor raised comes back by itself: the instruction
  // runs again, under the start action.
  if (!(isFault(signal) && info != nullptr && info->si_code > 0)) {
    raise(signal);  // held here: it acts as soon as the handler returns
  }
}

void listSignals() {
  allCount = 0;
  for (const EndingSignal& s : fixedSignals) {
    allSignals[allCount++] = s;
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX && allCount < fixedCount + 64; ++s) {
    allSignals[allCount++] = EndingSignal{s, false};
  }
}

}  // namespace

const EndingSignal* endingSignals(int& count) {
  if (allCount == 0) {
    listSignals();
  }
  count = allCount;
  return allSignals;
}

void startRunEnding() {
  runThread = static_cast<pid_t>(syscall(SYS_gettid));
  int count = 0;
  const EndingSignal* list = endingSignals(count);
  sigemptyset(&heldSignals);
  for (int i = 0; i < count; ++i) {
    if (!list[i].fault) {
      sigaddset(&heldSignals, list[i].number);
    }
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  for (int i = 0; i < count; ++i) {
    const int signal = list[i].number;
    // Ignored by whoever started the program (nohup, trap '' HUP, the INT
    // and QUIT of a background job in a script): it stays ignored, or the
    // handler would end the run that the user protected.
    if (sigaction(signal, nullptr, &startActions[signal]) != 0 ||
        ((startActions[signal].sa_flags & SA_SIGINFO) == 0 &&
         startActions[signal].sa_handler == SIG_IGN)) {
      continue;
    }
    struct sigaction action = {};
    action.sa_sigaction = endBySignal;
    action.sa_flags = SA_SIGINFO;
    // A second signal waits until the first has done everything.
    action.sa_mask = heldSignals;
    sigaction(signal, &action, nullptr);
  }
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &fileSize, nullptr);
}

void holdEndingSignals(sigset_t& before) {
  pthread_sigmask(SIG_BLOCK, &heldSignals, &before);
}

void releaseEndingSignals(const sigset_t& before) {
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void noteFileSizeLimitMet() { fileSizeLimitMet.store(true); }

void letFileSizeSignalIn(bool in) {
  sigset_t fileSize;
  sigemptyset(&fileSize);
  sigaddset(&fileSize, SIGXFSZ);
  pthread_sigmask(in ? SIG_UNBLOCK : SIG_BLOCK, &fileSize, nullptr);
}

void endRun(int status) {
  endProgressLine();
  if (status == 1) {
    settlePieces();
  }
  restoreTerminal();
  // One sent from outside while it was held acts now, as it would have.
  sigset_t pending;
  if (!fileSizeLimitMet.load() && sigpending(&pending) == 0 &&
      sigismember(&pending, SIGXFSZ) == 1) {
    letFileSizeSignalIn(true);
  }
  if (status == 1 && fileSizeLimitMet.load() &&
      startActions[SIGXFSZ].sa_handler == SIG_DFL &&
      (startActions[SIGXFSZ].sa_flags & SA_SIGINFO) == 0) {
    sigaction(SIGXFSZ, &startActions[SIGXFSZ], nullptr);
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    raise(SIGXFSZ);
    sigprocmask(SIG_UNBLOCK, &fileSize, nullptr);
  }
  std::exit(status);
}

}  // namespace fenwix
