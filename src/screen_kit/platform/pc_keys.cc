/*
 * Maps characters, gray keys and function keys to the code pairs of a US PC keyboard by table
 * lookup and fixed offsets, keeping no state. KeyForCharacter and CtrlKey find scan codes through
 * ScanOfPrintable, and AltCharacterPair builds on KeyForCharacter. WithAlt starts from a finished
 * pair instead, recognising it by its numbers.
 */
#include "screen_kit/platform/pc_keys.h"

#include <cctype>
#include <string_view>

namespace quirefold {

namespace {

// Scan codes of the keys that carry the printable characters, unshifted and shifted.
struct KeyRow {
  std::string_view plain;
  std::string_view shifted;
  uint8_t firstScan;
};

// Scan codes run on along a row, so index plus firstScan gives the code, and both strings must
// list the keys in the same order. 'c' is at index 3 of the last row: 43 + 3 = 46.
constexpr KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 2},
    {"qwertyuiop[]", "QWERTYUIOP{}", 16},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 43},
};

uint8_t ScanOfPrintable(char c) {
  if (c == ' ') return 57;
  for (const KeyRow& row : kRows) {
    std::size_t at = row.plain.find(c);
    if (at == std::string_view::npos) at = row.shifted.find(c);
    if (at != std::string_view::npos) return static_cast<uint8_t>(row.firstScan + at);
  }
  return 0;
}

}  // namespace

Key CtrlKey(char letter) {
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return Key{static_cast<uint8_t>(lower - 'a' + 1), ScanOfPrintable(lower)};
}

Key KeyForCharacter(uint8_t code) {
  switch (code) {
    case 8: return pc_key::kBackspace;
    case 9: return pc_key::kTab;
    case 13: return pc_key::kEnter;
    case 27: return pc_key::kEsc;
    case 127: return pc_key::kCtrlBackspace;
    case 28: return Key{28, 43};  // Ctrl+backslash
    case 29: return Key{29, 27};  // Ctrl+]
    case 30: return Key{30, 7};   // Ctrl+6
    case 31: return Key{31, 12};  // Ctrl+-
    case 0: return Key{0, 3};     // Ctrl+2
    default: break;
  }
  if (code >= 1 && code <= 26) return CtrlKey(static_cast<char>('a' + code - 1));
  if (code >= 32 && code <= 126) return Key{code, ScanOfPrintable(static_cast<char>(code))};
  return Key{code, 0};
}

Key GrayKeyPair(GrayKey key, KeyModifiers mods) {
  struct Codes {
    uint8_t plain, ctrl, alt;
  };
  // Rows must stand in the order of GrayKey, whose value is the index.
  static constexpr Codes kCodes[] = {
      {72, 141, 152}, {80, 145, 160}, {77, 116, 157}, {75, 115, 155}, {71, 119, 151},
      {79, 117, 159}, {73, 132, 153}, {81, 118, 161}, {82, 146, 162}, {83, 147, 163},
  };
  const Codes& codes = kCodes[static_cast<int>(key)];
  if (mods.ctrl) return Key{0, codes.ctrl};
  if (mods.alt) return Key{0, codes.alt};
  return Key{0, codes.plain};
}

std::optional<Key> FunctionKeyPair(int n, KeyModifiers mods) {
  if (n < 1 || n > 12) return std::nullopt;
  if (n <= 10) {
    int base = mods.ctrl ? 94 : mods.alt ? 104 : mods.shift ? 84 : 59;
    return Key{0, static_cast<uint8_t>(base + n - 1)};
  }
  // F11 and F12 have two codes per modifier: Ctrl+F12 is 137 + 12 - 11 = 138.
  int base = mods.ctrl ? 137 : mods.alt ? 139 : mods.shift ? 135 : 133;
  return Key{0, static_cast<uint8_t>(base + n - 11)};
}

std::optional<Key> AltCharacterPair(uint8_t code) {
  constexpr std::string_view kDigitRow = "1234567890-=";
  constexpr std::string_view kShiftedDigitRow = "!@#$%^&*()_+";
  // The digit row goes first because its Alt codes are not its scan codes: '=' at index 11 gives
  // 131, not 13.
  std::size_t at = kDigitRow.find(static_cast<char>(code));
  if (at == std::string_view::npos) at = kShiftedDigitRow.find(static_cast<char>(code));
  if (at != std::string_view::npos) return Key{0, static_cast<uint8_t>(120 + at)};
  if (code == 9) return Key{0, 165};
  const uint8_t scan = KeyForCharacter(code).scanCode;
  if (scan == 0) return std::nullopt;
  return Key{0, scan};
}

Key WithAlt(Key key) {
  if (key.charCode != 0) return AltCharacterPair(key.charCode).value_or(pc_key::kUntypable);
  const uint8_t scan = key.scanCode;
  // F1-F10 plain (59-68) or with Shift (84-93); F11 and F12 plain (133, 134) or with Shift (135,
  // 136).
  if (scan >= 59 && scan <= 68) return Key{0, static_cast<uint8_t>(scan + 45)};
  if (scan >= 84 && scan <= 93) return Key{0, static_cast<uint8_t>(scan + 20)};
  // The remainder folds Shift codes onto plain ones: 134 and 136 both give 140.
  if (scan >= 133 && scan <= 136) return Key{0, static_cast<uint8_t>(139 + (scan - 133) % 2)};
  for (int gray = 0; gray <= static_cast<int>(GrayKey::kDel); ++gray) {
    const auto which = static_cast<GrayKey>(gray);
    // Only plain pairs match, so Ctrl and Alt forms come back unchanged.
    if (GrayKeyPair(which, {}) == key) return GrayKeyPair(which, KeyModifiers{.alt = true});
  }
  return key;
}

}  // namespace quirefold
