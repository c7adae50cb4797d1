// What the signal handlers of the terminal program note, as the machine reads it, and the
// terminal restore a crash performs. InstallSignalHandlers (ncursesw_platform.h) sets them up.
// The handlers do only async-signal-safe work: set a flag, write a byte to the wake pipe, and on
// a crash write a prepared byte string and set the saved tty modes.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_

#include <string_view>

struct termios;

namespace quirefold {

// Ends the run (ProgramExit with status 128 + the signal) once TERM or HUP has arrived.
void ThrowIfEnding();
// Has TERM or HUP arrived (so that a pause cuts itself short)?
bool EndingNoted();
// The terminal is gone: the run ends as on a hang-up, unless another signal ends it already.
void NoteHangUp();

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

// The read end of the pipe a signal writes to so that a poll wakes up; -1 when there is none.
int WakeFd();
// Empties the wake pipe after a wake-up.
void DrainWakePipe();

// From ArmCrashRestore to DisarmCrashRestore a crash signal writes `bytes` (at most 512 are
// kept) to `fd` and sets `modes` on it before the signal takes its usual course.
void ArmCrashRestore(int fd, const struct termios& modes, std::string_view bytes);
void DisarmCrashRestore();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SIGNALS_H_
