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
// in raw mode), WINCH, the frame timer's ALRM, job control's TSTP and CONT, and the crash
// signals, which restore the terminal and then take their usual course. Call once, before
// OpenTerminalMachine.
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

// Job control: SIGTSTP asks for a stop, which the machine makes at its next step boundary or key
// wait once it has given the terminal back; SIGCONT (after that stop, or after a SIGSTOP, which
// nothing can catch) has it take the terminal again. Both ask for a check point and wake the
// waits. JobControlPending says whether either came; the Take calls clear their note.
bool JobControlPending();
bool TakeStopAsked();
bool TakeContinued();
// Stops the program as SIGTSTP does by default, and returns once it is continued (at once where
// nothing would continue it: a SIGTSTP ignored at the start, an orphaned process group).
void StopAsAsked();

// From ArmCrashRestore to DisarmCrashRestore a crash signal writes `bytes` (at most 512 are
// kept) to `fd` and sets `modes` on it before the signal takes its usual course, while the
// program is in the terminal's foreground. ResumeCrashRestore arms it again after a disarm.
void ArmCrashRestore(int fd, const struct termios& modes, std::string_view bytes);
void DisarmCrashRestore();
void ResumeCrashRestore();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_
