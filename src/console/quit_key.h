// The quit key (F10), the pause and break keys, and the check point that acts on them.
//
// The keyboard watch sees every stroke before the key buffer: it swallows F10 while the quit key
// is armed, the pause combination and Ctrl+Break, and notes them. The program's logic calls
// CheckPoint before each of its steps; only there do the notes take effect. The one exception:
// while the machine's screen is out of sight no key can end a field or a wait, so F10 acts as
// it arrives, wherever the program stands.
#ifndef QUIREFOLD_CONSOLE_QUIT_KEY_H_
#define QUIREFOLD_CONSOLE_QUIT_KEY_H_

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

using QuitHandler = void (*)();

struct QuitKeyState {
  bool armed = false;
  QuitHandler handler = nullptr;
  bool pending = false;
  bool busy = false;
};

// Clears the key-trap table and installs the watch on the machine (start-up).
void StartKeyboardWatch();
// Removes the watch from the machine (the end of the program).
void StopKeyboardWatch();
// Arms F10 trapping; stays armed to the end of the run.
void ArmQuitKey();
// Sets the step run when a noted F10 is acted on (the run cycle sets EndProgram).
void SetQuitAction(QuitHandler handler);
// A step boundary: takes the keyboard notes, holds while paused, runs a due quit handler. It
// comes before every step of the program, so when nothing has asked for one (see
// RequestCheckPoint) it costs a load and a branch.
void TakeCheckPoint();
inline void CheckPoint() {
  if (check_point_requested != 0) TakeCheckPoint();
}
// The keyboard watch itself; returns true when the stroke is swallowed.
bool WatchKeyStroke(const KeyStroke& stroke);
// For tests: the quit key's current state.
QuitKeyState CurrentQuitKey();

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_QUIT_KEY_H_
