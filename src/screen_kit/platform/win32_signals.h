// What ends a command-line run on Windows: the console's control events, noted as the signals
// a POSIX host would raise for them (run_ending.h), so that the run ends as it does there, at
// its next step boundary or in the wait it is in, with status 128 + the signal. The full-screen
// form takes the console's events itself (win32_console_setup.h).
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_SIGNALS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_SIGNALS_H_

#include <windows.h>

namespace quirefold {

// The signal a hang-up is on a POSIX host: what a closed console counts as.
inline constexpr int kHangUpSignal = 1;

// Installs OnCommandLineControl as the process's console control handler.
void InstallCommandLineEndings();

// Ctrl+C and Ctrl+Break note SIGINT (status 130); closing the console, logging off and shutting
// down note SIGHUP (129) and hold the system's end of the process off (it comes a few seconds
// after the close at the latest) while the run closes its files and puts them on the disk; the
// process then exits by itself. The system calls it on a thread of its own.
BOOL WINAPI OnCommandLineControl(DWORD event);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_SIGNALS_H_
