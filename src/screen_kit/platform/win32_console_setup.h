// Opening the Win32 console for the machine and giving it back as it was found, and what the
// console's control events note for the machine: the run ends when the console is closed, and
// Ctrl+C and Ctrl+Break raise nothing.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_SETUP_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_SETUP_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace quirefold {

// The console from the moment it is opened. Ending it gives the console back as it was found,
// however far the set-up got: the user's screen buffer active again with its cursor as it was,
// the input mode saved before the first change set again, the control handler and the crash
// restore removed, the handles closed. The machine holds it once set-up is done.
struct ConsoleSession {
  ConsoleSession() = default;
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  ~ConsoleSession();

  HANDLE input = INVALID_HANDLE_VALUE;       // CONIN$
  HANDLE userScreen = INVALID_HANDLE_VALUE;  // CONOUT$: the buffer active when the run began
  HANDLE screen = INVALID_HANDLE_VALUE;      // the machine's own screen buffer
  bool inputModeSaved = false;
  DWORD inputMode = 0;
  bool cursorSaved = false;
  CONSOLE_CURSOR_INFO cursor{};
  bool armed = false;  // control handler and crash restore in place
};

// Opens the console of the process into `session` (which must be fresh): saves what it changes,
// arms the restore for a crash, installs the control handler, makes a screen buffer of its own
// active (as large as the window) and sets the input mode for keys (no line editing, no echo,
// Ctrl+C a key, window-size and mouse events on). `afterStep` (may be null) is called after each
// step that changed the console ("armed", "screen", "modes"). False with a one-line reason in
// `error` when there is no console. Whatever the outcome, throws included, ending `session`
// restores the console.
bool OpenConsole(ConsoleSession& session, std::string& error,
                 void (*afterStep)(std::string_view step));

// The console's control handler: Ctrl+C and Ctrl+Break are swallowed; closing the console
// (also log-off and shut-down) ends the run as a hang-up does, and holds the system's end of the
// process off until the run has ended in order. The system calls it on a thread of its own; a
// test may call it in the same way.
BOOL WINAPI OnConsoleControl(DWORD event);

// Ends the run (ProgramExit with status 129, as a hang-up) once the console was closed.
void ThrowIfConsoleGone();
bool ConsoleGoneNoted();
// The console is gone (closed, or its input failed): the run ends at the next chance.
void NoteConsoleGone();
// Set when the console is closed, so that a wait on it wakes up; auto-reset.
HANDLE ConsoleWakeEvent();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_SETUP_H_
