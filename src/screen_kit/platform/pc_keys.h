// The PC keyboard's key codes: the character code and scan code pairs the keyboard BIOS gives.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_PC_KEYS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_PC_KEYS_H_

#include <cstdint>
#include <optional>

namespace quirefold {

// A key as the keyboard BIOS delivers it: character code (0 for special keys) and scan code.
struct Key {
  uint8_t charCode = 0;
  uint8_t scanCode = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

namespace pc_key {
inline constexpr Key kEnter{13, 28};
inline constexpr Key kEsc{27, 1};
inline constexpr Key kBackspace{8, 14};
inline constexpr Key kCtrlBackspace{127, 14};
inline constexpr Key kTab{9, 15};
inline constexpr Key kUp{0, 72};
inline constexpr Key kDown{0, 80};
inline constexpr Key kLeft{0, 75};
inline constexpr Key kRight{0, 77};
inline constexpr Key kHome{0, 71};
inline constexpr Key kEnd{0, 79};
inline constexpr Key kPgUp{0, 73};
inline constexpr Key kPgDn{0, 81};
inline constexpr Key kIns{0, 82};
inline constexpr Key kDel{0, 83};
inline constexpr Key kCtrlLeft{0, 115};
inline constexpr Key kCtrlRight{0, 116};
inline constexpr Key kCtrlEnd{0, 117};
inline constexpr Key kF1{0, 59};
inline constexpr Key kF10{0, 68};
// A typed character the PC's code page lacks (the euro sign): a pair no PC key gives, which a
// field refuses with a bell as it does an extended key it does not know, and a question
// ignores.
inline constexpr Key kUntypable{0, 0};
// Function key n (1 to 10).
constexpr Key F(int n) {
  return Key{0, static_cast<uint8_t>(58 + n)};
}
}  // namespace pc_key

// The key a character code comes from on a US PC keyboard: printable characters with their
// key's scan code (Y and y are both 21), Ctrl+letter codes 1 to 26 with the letter's scan code,
// Enter, Tab, Backspace and Esc with theirs; codes 128 to 255 with scan code 0 (typed on the
// numeric pad).
Key KeyForCharacter(uint8_t code);

// A Ctrl+letter key: Ctrl+A is code 1 with the scan code of A.
Key CtrlKey(char letter);

// The gray keys, which give a special key pair of their own plain, with Ctrl and with Alt
// (Shift leaves their pairs unchanged on the PC).
enum class GrayKey { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// The shift keys held with a key.
struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The pair of a gray key held with `mods`: Ctrl before Alt (Ctrl+Left is 0/115, Alt+Left 0/155).
Key GrayKeyPair(GrayKey key, KeyModifiers mods);

// The pair of function key `n` (1 to 12) held with `mods`, as the PC numbers them (F1 0/59,
// Shift+F1 0/84, Ctrl+F1 0/94, Alt+F1 0/104, F11 0/133); none for other n.
std::optional<Key> FunctionKeyPair(int n, KeyModifiers mods);

// Alt with the key that types character `code`, as the PC gives it: 0 and a scan code (Alt+X
// 0/45, Alt+1 to Alt+= 0/120 to 0/131, Alt+Enter 0/28, Alt+Backspace 0/14, Alt+Tab 0/165,
// Alt+Esc 0/1); none for a character no key of the US keyboard types.
std::optional<Key> AltCharacterPair(uint8_t code);

// `key` as it is with Alt held too: a character key's Alt pair (kUntypable where it has none),
// a function or gray key's Alt form (a Ctrl form stays, as Ctrl comes first); kUntypable stays.
Key WithAlt(Key key);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_PC_KEYS_H_
