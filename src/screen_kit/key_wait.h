// Waiting for a key or a mouse press, and the file-exists test.
#ifndef QUIREFOLD_SCREEN_KIT_KEY_WAIT_H_
#define QUIREFOLD_SCREEN_KIT_KEY_WAIT_H_

#include <cstdint>

#include "console/text.h"

namespace quirefold {

// A key (character code, 0 for special keys, and scan code) or mouse press counts.
struct KeyOrMouse {
  int16_t charCode = 0;
  int16_t scanCode = 0;
  int16_t leftPresses = 0;
  int16_t middlePresses = 0;
  int16_t rightPresses = 0;
};

// Waits for a key, or with mouseOn non-zero for a mouse press. A waiting key is taken before the
// mouse is asked (buttons 0, 2, 1, counts since their last query); presses made before the call
// count.
KeyOrMouse WaitKeyOrMouse(int16_t mouseOn);
// Looks once without waiting: the next key if any, and with mouseOn the three press counts.
KeyOrMouse PollKeyOrMouse(int16_t mouseOn);

// -1 when the named file can be opened for reading, 0 when not (empty name, missing file or
// directory, a directory, refused access, ...). The name is taken up to its first zero byte and
// at most 79 bytes, unchanged; the file is closed again at once.
int16_t FileExists(const Text& name);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_KEY_WAIT_H_
