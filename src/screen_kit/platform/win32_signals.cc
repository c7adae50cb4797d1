// The names of the signals that end a run on Windows, where the C runtime knows only a few and a
// closed console counts as a hang-up (1), as on a terminal.
#include <csignal>
#include <string>

#include "dos_files/waitable.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

std::string SignalName(int signal) {
  switch (signal) {
    case 1: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    case SIGABRT: return "SIGABRT";
    case SIGSEGV: return "SIGSEGV";
    default: return "signal " + std::to_string(signal);
  }
}

// Only the console machine notes an ending here (its console closed), and it wakes its own
// waits (ConsoleWakeEvent): nothing of the host's is left for the others to wait on.
Waitable EndingWakeUp() {
  return kNoWaitable;
}

void TakeEndingWakeUp() {}

}  // namespace quirefold
