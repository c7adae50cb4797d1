#include "screen_kit/key_wait.h"

#include <cstddef>
#include <string_view>

#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
constexpr int kMiddleButton = 2;

// The name buffer holds 79 name bytes and the terminating zero.
constexpr std::size_t kNameBufferSize = 80;

constexpr uint8_t kOpenCompatibility = 0x00;  // read access, compatibility sharing (DOS 2)
constexpr uint8_t kOpenDenyNone = 0x40;       // read access, deny none (DOS 3 and later)

void TakeKey(Machine& machine, KeyOrMouse& result) {
  Key key = machine.ReadKey();
  result.charCode = key.charCode;
  result.scanCode = key.scanCode;
}

// The driver's counts since the last query, asked in its order: left, middle, right.
void TakePresses(Machine& machine, KeyOrMouse& result) {
  result.leftPresses = static_cast<int16_t>(machine.TakeMousePresses(kLeftButton));
  result.middlePresses = static_cast<int16_t>(machine.TakeMousePresses(kMiddleButton));
  result.rightPresses = static_cast<int16_t>(machine.TakeMousePresses(kRightButton));
}

}  // namespace

KeyOrMouse WaitKeyOrMouse(int16_t mouseOn) {
  Machine& machine = TheMachine();
  for (;;) {
    KeyOrMouse result;
    // A waiting key comes first and leaves the mouse counts in the driver.
    if (machine.KeyWaiting()) {
      TakeKey(machine, result);
      return result;
    }
    if (mouseOn != 0) {
      TakePresses(machine, result);
      if (result.leftPresses != 0 || result.middlePresses != 0 || result.rightPresses != 0) {
        return result;
      }
    }
    // Sleep until something arrives instead of spinning; the answers stay the same.
    machine.WaitForInput();
  }
}

KeyOrMouse PollKeyOrMouse(int16_t mouseOn) {
  Machine& machine = TheMachine();
  KeyOrMouse result;
  if (machine.KeyWaiting()) TakeKey(machine, result);
  if (mouseOn != 0) TakePresses(machine, result);
  return result;
}

int16_t FileExists(const Text& name) {
  if (name.empty()) return 0;

  char buffer[kNameBufferSize];
  std::size_t used = 0;
  while (used < name.size() && used < kNameBufferSize - 1 && name[used] != '\0') {
    buffer[used] = name[used];
    ++used;
  }
  buffer[used] = '\0';

  Machine& machine = TheMachine();
  const uint8_t mode = (machine.dosVersion >> 8) < 3 ? kOpenCompatibility : kOpenDenyNone;
  // Opened and closed at once, or, where opening would cost the file data (a FIFO), tested
  // without being opened.
  return machine.Files().CanOpenRead(std::string_view(buffer, used), mode) ? -1 : 0;
}

}  // namespace quirefold
