#include "screen_kit/platform/win32_console_keys.h"

#include <algorithm>
#include <optional>

#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/pc_keys.h"

namespace quirefold {

namespace {

namespace ck = console_key;

// Either side's key counts. AltGr, which Windows reports as right Alt with left Ctrl, therefore
// sets both alt and ctrl, and CharacterKey relies on that.
KeyModifiers ModifiersOf(uint32_t state) {
  return {(state & ck::kShiftPressed) != 0,
          (state & (ck::kLeftAltPressed | ck::kRightAltPressed)) != 0,
          (state & (ck::kLeftCtrlPressed | ck::kRightCtrlPressed)) != 0};
}

std::optional<GrayKey> GrayKeyOf(uint16_t virtualKey) {
  switch (virtualKey) {
    case ck::kUp: return GrayKey::kUp;
    case ck::kDown: return GrayKey::kDown;
    case ck::kLeft: return GrayKey::kLeft;
    case ck::kRight: return GrayKey::kRight;
    case ck::kHome: return GrayKey::kHome;
    case ck::kEnd: return GrayKey::kEnd;
    case ck::kPrior: return GrayKey::kPgUp;
    case ck::kNext: return GrayKey::kPgDn;
    case ck::kInsert: return GrayKey::kIns;
    case ck::kDelete: return GrayKey::kDel;
    default: return std::nullopt;
  }
}

bool IsModifierKey(uint16_t virtualKey) {
  switch (virtualKey) {
    case ck::kShift:
    case ck::kControl:
    case ck::kMenu:
    case ck::kCapital:
    case ck::kNumLock:
    case ck::kScroll: return true;
    default: return virtualKey >= ck::kLeftShift && virtualKey <= ck::kRightAlt;
  }
}

// The code-page-437 code of a typed character, or -1 when the code page has no such glyph.
int CodeOfCharacter(char16_t character) {
  if (character < 0x80) return character;
  return Cp437UpperCodeOf(character);  // a surrogate half is no glyph: -1
}

// The key a character key gives with `mods`.
std::optional<Key> CharacterKey(const ConsoleKeyEvent& event, KeyModifiers mods) {
  // The second half of a character beyond the 16-bit plane comes on its own: the first was the
  // key's.
  if (event.character >= 0xDC00 && event.character <= 0xDFFF) return std::nullopt;
  const int code = CodeOfCharacter(event.character);
  // A character the PC cannot type (no code-page-437 form): a key no PC key gives, which the
  // fields refuse with a bell, as the terminal gives it.
  if (code < 0) return pc_key::kUntypable;
  const auto byte = static_cast<uint8_t>(code);
  // Ctrl with Alt is AltGr, which types the character.
  if (mods.alt && !mods.ctrl) return AltCharacterPair(byte).value_or(pc_key::kUntypable);
  switch (event.virtualKey) {
    case ck::kReturn: return Key{byte, pc_key::kEnter.scanCode};  // Ctrl+Enter is 10/28
    case ck::kTab:
      if (mods.ctrl) return Key{0, 148};
      if (mods.shift) return Key{0, 15};
      return pc_key::kTab;
    default: return KeyForCharacter(byte);
  }
}

// The key a key without a character gives with `mods`.
std::optional<Key> SpecialKey(const ConsoleKeyEvent& event, KeyModifiers mods) {
  if (std::optional<GrayKey> gray = GrayKeyOf(event.virtualKey)) return GrayKeyPair(*gray, mods);
  if (event.virtualKey >= ck::kF1 && event.virtualKey < ck::kF1 + 12) {
    // Function keys are numbered from 1: 0x7B - 0x70 + 1 = 12 for F12.
    return FunctionKeyPair(event.virtualKey - ck::kF1 + 1, mods);
  }
  if (event.virtualKey == '2' && mods.ctrl && !mods.alt) return Key{0, 3};  // Ctrl+2: NUL
  return std::nullopt;
}

std::optional<KeyStroke> StrokeOf(const ConsoleKeyEvent& event) {
  const KeyModifiers mods = ModifiersOf(event.controlState);
  if (!event.keyDown) {
    // Alt and a code typed on the numeric pad: the character comes with Alt's release.
    if (event.virtualKey != ck::kMenu || event.character == 0) return std::nullopt;
    const int code = CodeOfCharacter(event.character);
    if (code < 0) return std::nullopt;
    // The character was typed by its number, so it skips CharacterKey and cannot become an Alt
    // pair.
    return KeyStroke{KeyStroke::Kind::kKey, KeyForCharacter(static_cast<uint8_t>(code))};
  }
  // Must come before IsModifierKey, which would take Ctrl+Num Lock for a lone lock key.
  if (event.virtualKey == ck::kPause || (event.virtualKey == ck::kNumLock && mods.ctrl)) {
    return KeyStroke{KeyStroke::Kind::kPause, {}};
  }
  if (event.virtualKey == ck::kCancel) return KeyStroke{KeyStroke::Kind::kBreak, {}};
  if (IsModifierKey(event.virtualKey)) return KeyStroke{KeyStroke::Kind::kModifier, {}};
  std::optional<Key> key =
      event.character != 0 ? CharacterKey(event, mods) : SpecialKey(event, mods);
  if (!key) return std::nullopt;
  return KeyStroke{KeyStroke::Kind::kKey, *key};
}

}  // namespace

void AppendKeyStrokes(const ConsoleKeyEvent& event, std::vector<KeyStroke>& out) {
  const std::optional<KeyStroke> stroke = StrokeOf(event);
  if (!stroke) return;
  // A release counts once, whatever its repeat count.
  const int repeats = event.keyDown ? std::max<int>(1, event.repeatCount) : 1;
  out.insert(out.end(), static_cast<std::size_t>(repeats), *stroke);
}

// The console orders its bits differently, so each is moved on its own: right Alt with Num Lock
// on, 0x0021, gives 0x08 | 0x20 = 0x28.
uint8_t ShiftFlagsOf(uint32_t controlState) {
  const KeyModifiers mods = ModifiersOf(controlState);
  uint8_t flags = 0;
  if (mods.shift) flags |= 0x02;
  if (mods.ctrl) flags |= 0x04;
  if (mods.alt) flags |= 0x08;
  if (controlState & ck::kScrollLockOn) flags |= 0x10;
  if (controlState & ck::kNumLockOn) flags |= 0x20;
  if (controlState & ck::kCapsLockOn) flags |= 0x40;
  return flags;
}

MousePresses PressesBetween(uint32_t before, uint32_t now) {
  constexpr uint32_t kButtons[3] = {ck::kLeftButton, ck::kRightButton, ck::kMiddleButton};
  MousePresses presses;
  for (int button = 0; button < 3; ++button) {
    const uint32_t bit = kButtons[button];
    // A held button is not counted again: from 0x1 to 0x3 the left gives 0 and the right 1.
    presses.count[button] = (before & bit) == 0 && (now & bit) != 0 ? 1 : 0;
  }
  return presses;
}

}  // namespace quirefold
