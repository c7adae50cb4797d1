// The terminal's own signals, as the machine reads them (the window size, the frame timer), and
// the terminal restore a crash performs; the signals that end a run are posix_signals'.
// InstallSignalHandlers sets them all up. The handlers do only
// async-signal-safe work: set a flag, write a byte to the wake pipe, and on a crash write a
// prepared byte string and set the saved tty modes.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_

#include <string_view>

struct termios;

namespace quirefold {

// Installs the handlers of the full-screen program: the ending signals of posix_signals (TERM,
// HUP, USR1, ... end the program, ProgramExit with status 128 + the signal, at the next check
// point or in the wait it is in; INT and QUIT are Ctrl+Break and ignored, keys never raise them
// in raw mode), WINCH, the frame timer's ALRM, and the crash signals, which restore the terminal
// and then take their usual course. Call once, before OpenTerminalMachine.
void InstallSignalHandlers();

// Has the window size changed since it was last taken? TakeResize also clears the note.
bool ResizePending();
bool TakeResize();

// The frame timer, once the handlers are installed (FrameTimerReady): ArmFrameTimer has SIGALRM
// come once after `milliseconds`, and its handler notes the frame as due and asks for a check
// point (RequestCheckPoint), so that the step boundaries between frames need no clock. TakeFrameDue
// says whether it ran out since it was last asked (or none is running), and clears the note.
// DisarmFrameTimer stops it.
bool FrameTimerReady();
void ArmFrameTimer(int milliseconds);
void DisarmFrameTimer();
bool TakeFrameDue();

// From ArmCrashRestore to DisarmCrashRestore a crash signal writes `bytes` (at most 512 are
// kept) to `fd` and sets `modes` on it before the signal takes its usual course.
void ArmCrashRestore(int fd, const struct termios& modes, std::string_view bytes);
void DisarmCrashRestore();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_
