/*
 * Turns key presses into bytes for a caller that pulls them. ReadTyped feeds TypeKey one key at a
 * time until Enter moves `line` into `given`, then copies out from `taken` onward; the caller's
 * TypedSource carries this state between calls.
 */
#include "formatter/typed_source.h"

#include <algorithm>
#include <cstddef>

#include "console/quit_key.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCtrlBackspace = 127;
constexpr uint8_t kEnter = 13;

void TypeKey(Machine& machine, TypedSource& typed, Key key) {
  if (key.charCode == kEnter) {
    typed.given += typed.line;
    typed.given += "\r\n";
    typed.line.clear();
  } else if (key.charCode == kBackspace || key.charCode == kCtrlBackspace) {
    if (typed.line.empty()) {
      machine.Bell();
    } else {
      typed.line.pop_back();
    }
  } else if (key.charCode == 0) {
    machine.Bell();
  } else {
    typed.line.push_back(static_cast<char>(key.charCode));
  }
}

}  // namespace

std::size_t ReadTyped(TypedSource& typed, uint8_t* into, std::size_t capacity) {
  Machine& machine = TheMachine();
  // Keys are taken only while nothing is left unread, so a call adds at most one line and later
  // keys stay with the machine.
  while (typed.taken == typed.given.size()) {
    typed.given.clear();
    typed.taken = 0;
    CheckPoint();
    if (machine.KeyWaiting()) {
      TypeKey(machine, typed, machine.ReadKey());
      continue;
    }
    // Looking for a key took in what had arrived: an F10 among it acts now, not after the next
    // key.
    CheckPoint();
    machine.WaitForInput();
  }
  // With capacity 3, "AB" and Enter (4 bytes) come out as 3 bytes, then 1 on the next call without
  // waiting.
  const std::size_t count = std::min(capacity, typed.given.size() - typed.taken);
  std::copy_n(typed.given.begin() + static_cast<std::ptrdiff_t>(typed.taken), count, into);
  typed.taken += count;
  return count;
}

}  // namespace quirefold
