#include "screen_kit/platform/run_ending.h"

#include <atomic>

namespace quirefold {

namespace {

// Shared with the handlers, and with the Windows control handler's thread: atomic, and
// lock-free so that a signal handler may set it.
std::atomic<int> ending_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int EndingSignal() {
  return ending_signal;
}

int NoteEndingSignal(int signal) {
  // One step, so that of two signals noted at once the first stays, whichever thread noted it.
  int noted = 0;
  if (ending_signal.compare_exchange_strong(noted, signal)) return signal;
  return noted;
}

void ForgetEndingSignal() {
  ending_signal = 0;
}

void ThrowIfEnding() {
  if (const int signal = ending_signal.load(); signal != 0) {
    throw ProgramExit{128 + signal, "", EndingLine(signal)};
  }
}

std::string EndingLine(int signal) {
  return "quirefold: ended by " + SignalName(signal);
}

}  // namespace quirefold
