// The signal that ends a run, on any host: noted when it arrives (by a handler or by a machine
// that sees its terminal or console go), acted on at the next step boundary or in the wait the
// run is in, with status 128 + the signal. How signals reach the program is the host's:
// posix_signals installs the POSIX handlers.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_RUN_ENDING_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_RUN_ENDING_H_

#include <string>
#include <utility>

#include "dos_files/waitable.h"

namespace quirefold {

// Thrown to end a run: unwinds to the entry point, which closes the files and returns status.
// `report` holds the stop report's lines for repeating on standard error; empty otherwise.
// `hostLine` is the failure's own line for standard error, "quirefold: NAME: reason", in the
// host's text (not the PC's character set), and a signal's that ended the run ("quirefold: ended
// by SIGTERM"); both, one per line, when a signal ended the stop report.
struct ProgramExit {
  explicit ProgramExit(int exitStatus = 0, std::string stopReport = {},
                       std::string failureLine = {})
      : status(exitStatus), report(std::move(stopReport)), hostLine(std::move(failureLine)) {}
  int status;
  std::string report;
  std::string hostLine;
};

// The signal that ends the run (the first noted), or 0.
int EndingSignal();
// Notes `signal` as the run's end unless one is noted already, and returns the one noted (the
// first); async-signal-safe, and safe from any thread.
int NoteEndingSignal(int signal);
// Forgets a noted signal, as at the start of a run.
void ForgetEndingSignal();
// Ends the run (ProgramExit with 128 + the signal and EndingLine) once a signal is noted.
void ThrowIfEnding();
// "quirefold: ended by SIGTERM": the line for standard error.
std::string EndingLine(int signal);
// "SIGTERM", "SIGRTMIN+3"; "signal N" for one without a name on this host. Each host's signal
// file defines it, and the two below.
std::string SignalName(int signal);
// What turns ready once an ending signal is noted, for a wait to end on (a POSIX host's wake
// pipe); kNoWaitable where nothing of the host's does (a machine then wakes its waits itself).
Waitable EndingWakeUp();
// Takes what made EndingWakeUp ready, after it ended a wait, so that the next wait waits again.
void TakeEndingWakeUp();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_RUN_ENDING_H_
