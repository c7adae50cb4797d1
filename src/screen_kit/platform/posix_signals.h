// The signals that end a run, as both forms of the program take them on a POSIX host: a handler
// only notes the signal (run_ending.h), asks for a check point and wakes any wait (through the
// wake pipe); the run then ends at its next step boundary, or in the wait it is in, with status
// 128 + the signal.
// The terminal's own signals (the window size, the frame timer, the crash restore) are in
// ncursesw_signals.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_POSIX_SIGNALS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_POSIX_SIGNALS_H_

#include "screen_kit/platform/run_ending.h"

namespace quirefold {

// Which form takes the signals: at the screen, SIGINT and SIGQUIT are Ctrl+Break (ignored) and
// SIGALRM is the terminal's frame timer; on the command line they end the run as the others do.
enum class SignalForm { kCommandLine, kScreen };

// Installs the handlers of `form`: every signal whose default ends the process, but for the
// crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP), is noted and ends the run;
// SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe or past the file-size limit
// fails as a write. A signal that was ignored when the program started stays ignored, as shells
// expect of a background job. Takes no descriptor when the wake pipe is already there.
// A handler runs with the other ending signals held off, so that the first delivered is the one
// noted; a read or write it falls into goes on (SA_RESTART).
void InstallEndingSignals(SignalForm form);

// The host's real-time signals, `first` to `last`; none (first > last) on a host without them
// (macOS), or in a build that leaves them out (QUIREFOLD_NO_REALTIME_SIGNALS).
struct SignalRange {
  int first = 1;
  int last = 0;
};
SignalRange RealTimeSignals();
// InstallEndingSignals with `realTime` taken as the real-time signals (a test's own range);
// numbers the host has no signal for are passed over.
void InstallEndingSignals(SignalForm form, SignalRange realTime);
// SIGPIPE ignored, as InstallEndingSignals does first: for the forms that only print.
void IgnoreBrokenPipes();
// Puts back what every signal did before InstallEndingSignals, and forgets a noted signal.
void RestoreSignals();

// The read end of the pipe a noted signal writes to, so that a poll wakes; -1 when there is none.
int WakeFd();
// Empties the wake pipe after a wake-up.
void DrainWakePipe();
// Wakes whatever polls WakeFd; async-signal-safe (the terminal's own handlers use it too).
void WakeWaits();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_POSIX_SIGNALS_H_
