#include "console/quit_key.h"

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

QuitKeyState quit_key;

// What the keyboard watch noted since the last check point.
struct KeyboardNotes {
  bool quit = false;
  bool pause = false;
};
KeyboardNotes notes;
// From the check point that took a pause note until a key other than a shift or lock key (or
// Ins) ends the hold.
bool holding = false;

}  // namespace

void StartKeyboardWatch() {
  quit_key = QuitKeyState{};
  notes = KeyboardNotes{};
  holding = false;
  TheMachine().SetKeyWatch(&WatchKeyStroke);
}

void StopKeyboardWatch() {
  TheMachine().SetKeyWatch(nullptr);
}

void ArmQuitKey() {
  quit_key.armed = true;
}

void SetQuitAction(QuitHandler handler) {
  quit_key.handler = handler;
  if (quit_key.pending) RequestCheckPoint();  // a press waiting for its handler is due now
}

QuitKeyState CurrentQuitKey() {
  return quit_key;
}

namespace {

// Runs the handler of a pending press when it is due (armed, not busy, a handler set).
void RunDueQuitHandler() {
  if (quit_key.pending && quit_key.armed && !quit_key.busy && quit_key.handler != nullptr) {
    quit_key.pending = false;
    quit_key.busy = true;
    quit_key.handler();
    quit_key.busy = false;
  }
}

}  // namespace

// The watch only notes and swallows; the hold itself is the check point's. During a hold, the
// key that ends it is swallowed too, while F10 is noted as always and leaves the hold on.
bool WatchKeyStroke(const KeyStroke& stroke) {
  switch (stroke.kind) {
    case KeyStroke::Kind::kModifier: return false;
    case KeyStroke::Kind::kPause:
      if (holding) {
        holding = false;
      } else {
        notes.pause = true;
        RequestCheckPoint();
      }
      return true;
    case KeyStroke::Kind::kBreak:  // swallowed; Ctrl+Break does not stop the program
      holding = false;
      return true;
    case KeyStroke::Kind::kKey:
      if (quit_key.armed && stroke.key == pc_key::kF10) {
        notes.quit = true;
        RequestCheckPoint();
        if (TheMachine().screenOutOfSight) {
          // No key can end a field or a wait while the screen is out of sight (each is
          // refused), so the press cannot wait for one: it acts here, wherever the program
          // stands. Without a handler yet it stays pending, as at a check point.
          notes.quit = false;
          quit_key.pending = true;
          RunDueQuitHandler();
        }
        return true;
      }
      if (holding && stroke.key != pc_key::kIns) {
        holding = false;
        return true;
      }
      return false;
  }
  return false;
}

void TakeCheckPoint() {
  // Lowered first: whatever is asked for from here on comes at the next check point.
  check_point_requested = 0;
  // A signal that ends the run ends it here, before anything else: the entry point closes the
  // files, with what was written, and puts them on the disk.
  ThrowIfEnding();
  Machine& machine = TheMachine();
  if (machine.seesEveryCheckPoint) RequestCheckPoint();
  machine.AtCheckPoint();
  for (;;) {
    // Take the notes and clear them in one step: the watch runs on this thread between our calls.
    const KeyboardNotes taken = notes;
    notes = KeyboardNotes{};
    if (taken.quit) quit_key.pending = true;
    if (!taken.pause) break;
    // Held here until a further key; an F10 meanwhile is in the notes taken next.
    holding = true;
    while (holding) machine.WaitForInput();
  }
  RunDueQuitHandler();
  // A press still pending (no handler yet, or while its handler runs) is looked at again.
  if (quit_key.pending) RequestCheckPoint();
}

}  // namespace quirefold
