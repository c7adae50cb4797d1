/*
 * Holds one pending signal, 0 for none, which a handler sets and ThrowIfEnding later throws from
 * ordinary code.
 */
#include "screen_kit/platform/run_ending.h"

#include <csignal>

namespace quirefold {

namespace {

// Shared with the handlers.
volatile std::sig_atomic_t ending_signal = 0;

}  // namespace

int EndingSignal() {
  return ending_signal;
}

void NoteEndingSignal(int signal) {
  if (ending_signal == 0) ending_signal = signal;
}

void ForgetEndingSignal() {
  ending_signal = 0;
}

void ThrowIfEnding() {
  if (const int signal = ending_signal; signal != 0) {
    // SIGTERM, 15 on Linux, gives status 143.
    throw ProgramExit{128 + signal, "", EndingLine(signal)};
  }
}

std::string EndingLine(int signal) {
  return "quirefold: ended by " + SignalName(signal);
}

}  // namespace quirefold
