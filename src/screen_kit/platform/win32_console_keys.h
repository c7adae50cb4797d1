// What the Win32 console reports of the keyboard and the mouse, turned into the PC's: key
// strokes with the keyboard BIOS's pairs (the same pairs the terminal's key decoder gives), the
// shift flags of the BIOS data area, and mouse button presses. Plain records and procedures over
// them, without <windows.h>, so that the mapping is tested on every host; the console machine
// copies the console's records into these.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_KEYS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_KEYS_H_

#include <cstdint>
#include <vector>

#include "screen_kit/platform/platform.h"

namespace quirefold {

// The console's virtual-key codes and control-key state bits the mapping looks at (the values
// of the Windows headers' VK_* and *_PRESSED, *_ON names).
namespace console_key {
inline constexpr uint16_t kBack = 0x08;
inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kReturn = 0x0D;
inline constexpr uint16_t kShift = 0x10;
inline constexpr uint16_t kControl = 0x11;
inline constexpr uint16_t kMenu = 0x12;  // Alt
inline constexpr uint16_t kPause = 0x13;
inline constexpr uint16_t kCapital = 0x14;  // Caps Lock
inline constexpr uint16_t kCancel = 0x03;   // Ctrl+Break
inline constexpr uint16_t kPrior = 0x21;    // PgUp
inline constexpr uint16_t kNext = 0x22;     // PgDn
inline constexpr uint16_t kEnd = 0x23;
inline constexpr uint16_t kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25;
inline constexpr uint16_t kUp = 0x26;
inline constexpr uint16_t kRight = 0x27;
inline constexpr uint16_t kDown = 0x28;
inline constexpr uint16_t kInsert = 0x2D;
inline constexpr uint16_t kDelete = 0x2E;
inline constexpr uint16_t kF1 = 0x70;  // F1 to F12 are 0x70 to 0x7B
inline constexpr uint16_t kNumLock = 0x90;
inline constexpr uint16_t kScroll = 0x91;     // Scroll Lock
inline constexpr uint16_t kLeftShift = 0xA0;  // 0xA0 to 0xA5: the left and right Shift, Ctrl, Alt
inline constexpr uint16_t kRightAlt = 0xA5;

inline constexpr uint32_t kRightAltPressed = 0x0001;
inline constexpr uint32_t kLeftAltPressed = 0x0002;
inline constexpr uint32_t kRightCtrlPressed = 0x0004;
inline constexpr uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr uint32_t kShiftPressed = 0x0010;
inline constexpr uint32_t kNumLockOn = 0x0020;
inline constexpr uint32_t kScrollLockOn = 0x0040;
inline constexpr uint32_t kCapsLockOn = 0x0080;
inline constexpr uint32_t kEnhancedKey = 0x0100;

// Mouse buttons (dwButtonState): left, right (the rightmost), middle (the second from left).
inline constexpr uint32_t kLeftButton = 0x0001;
inline constexpr uint32_t kRightButton = 0x0002;
inline constexpr uint32_t kMiddleButton = 0x0004;
}  // namespace console_key

// One KEY_EVENT_RECORD.
struct ConsoleKeyEvent {
  bool keyDown = true;
  uint16_t repeatCount = 1;
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  char16_t character = 0;  // UTF-16 code unit; 0 for keys without a character
  uint32_t controlState = 0;
};

// Appends the strokes a key event stands for to `out`, once per repeat (a count of 0 as 1):
// - a character: the code-page-437 code with its glyph, as the key that gives it on a US PC
//   keyboard (Y 89/21, Ctrl+A 1/30, Ctrl+Backspace 127/14); a character outside code page 437,
//   and each half of a UTF-16 surrogate pair, gives nothing, as the terminal refuses it;
// - Enter 13/28 (Ctrl+Enter 10/28), Tab 9/15, Shift+Tab 0/15, Esc 27/1, Backspace 8/14;
// - the gray keys and F1 to F12 with their PC pairs, plain, with Shift, Ctrl or Alt (the same
//   table as the terminal's decoder: Ctrl+Left 0/115, Shift+F1 0/84, ...);
// - Alt with a character key: the PC's Alt pair, 0 and the key's scan code (Alt+X 0/45, Alt+1
//   to Alt+= 0/120 to 0/131); Ctrl with Alt and a character (AltGr) is that character;
// - Shift, Ctrl, Alt and the lock keys on their own: a kModifier stroke; Pause and Ctrl+Num Lock:
//   kPause; Ctrl+Break: kBreak;
// - nothing for a key release, except that of Alt with a character (Alt and digits typed on the
//   numeric pad), which gives that character; nothing for keys the PC has no pair for.
void AppendKeyStrokes(const ConsoleKeyEvent& event, std::vector<KeyStroke>& out);

// The shift bits of the BIOS keyboard flags (0x417 bits 0 to 6: right Shift, left Shift, Ctrl,
// Alt, Scroll Lock, Num Lock, Caps Lock) for a control-key state; the console does not tell the
// two Shift keys apart, so Shift sets the left one. Bit 7 (insert) is never set here.
uint8_t ShiftFlagsOf(uint32_t controlState);

// The presses of each button (0 left, 1 right, 2 middle, as Machine::AddMousePress counts them)
// between the button state `before` and `now`: 1 for a button up before and down now, else 0.
struct MousePresses {
  int count[3] = {0, 0, 0};
};
MousePresses PressesBetween(uint32_t before, uint32_t now);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_KEYS_H_
