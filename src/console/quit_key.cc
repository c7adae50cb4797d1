#include "console/quit_key.h"

#include "screen_kit/platform/pc_keys.h"

namespace quirefold {

namespace {

QuitKeyState quit_key;

// What the keyboard watch noted since the last check point.
struct KeyboardNotes {
  bool quit = false;
  bool pause = false;
};
KeyboardNotes notes;
// After the pause key, until a key other than a shift or lock key (or Ins) ends the hold.
bool held = false;

bool EndsHold(const KeyStroke& stroke) {
  if (stroke.kind == KeyStroke::Kind::kModifier) return false;
  return !(stroke.kind == KeyStroke::Kind::kKey && stroke.key == pc_key::kIns);
}

}  // namespace

void StartKeyboardWatch() {
  quit_key = QuitKeyState{};
  notes = KeyboardNotes{};
  held = false;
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
}

QuitKeyState CurrentQuitKey() {
  return quit_key;
}

bool WatchKeyStroke(const KeyStroke& stroke) {
  if (held) {
    if (!EndsHold(stroke)) return false;
    held = false;
    return true;
  }
  switch (stroke.kind) {
    case KeyStroke::Kind::kPause:
      notes.pause = true;
      held = true;
      return true;
    case KeyStroke::Kind::kBreak: return true;  // swallowed; Ctrl+Break does not stop the program
    case KeyStroke::Kind::kModifier: return false;
    case KeyStroke::Kind::kKey:
      if (quit_key.armed && stroke.key == pc_key::kF10) {
        notes.quit = true;
        return true;
      }
      return false;
  }
  return false;
}

void CheckPoint() {
  Machine& machine = TheMachine();
  machine.AtCheckPoint();
  // Take the notes and clear them in one step: the watch runs on this thread between our calls.
  KeyboardNotes taken = notes;
  notes = KeyboardNotes{};
  if (taken.quit) quit_key.pending = true;
  if (taken.pause) {
    // The key that ends the hold is swallowed by the watch, F10 included.
    while (held) machine.WaitForInput();
  }
  if (quit_key.pending && quit_key.armed && !quit_key.busy && quit_key.handler != nullptr) {
    quit_key.pending = false;
    quit_key.busy = true;
    quit_key.handler();
    quit_key.busy = false;
  }
}

}  // namespace quirefold
