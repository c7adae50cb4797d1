// The one-line field editor and its options.
#ifndef QUIREFOLD_SCREEN_KIT_LINE_EDIT_H_
#define QUIREFOLD_SCREEN_KIT_LINE_EDIT_H_

#include <cstdint>

#include "console/text.h"

namespace quirefold {

// Character classes of LineEdit's class mask.
namespace char_class {
inline constexpr int16_t kLetters = 1;         // A-Z, a-z
inline constexpr int16_t kDigits = 2;          // 0-9
inline constexpr int16_t kOtherPrintable = 4;  // other codes 33-126
inline constexpr int16_t kHigh = 16;           // codes 128-255
inline constexpr int16_t kSpace = 32;
}  // namespace char_class

// Options holding for every later LineEdit until set again. `pad`: its first byte becomes the pad
// character (an empty text leaves it). The others are switches, on when non-zero: other special
// keys end the edit with -(scan code); a refused key sounds the bell; a character typed at the end
// of a full field sounds the bell; the field is drawn without the retrace wait.
void SetEditOptions(const Text& pad, int16_t otherKeysEnd, int16_t bellOnRefused, int16_t bellAtEnd,
                    int16_t noWait);
// Start column 0: the cursor starts after the text; n >= 1: at position n - 1. End when full:
// the edit ends (exit code 0) after a printable key that leaves the field full.
void SetEditStart(int16_t startColumn, int16_t endWhenFull);
// Case forcing: 0 none, positive upper, negative lower. Tab ends the edit with 9 when non-zero.
void SetEditCase(int16_t caseMode, int16_t tabEnds);
// The options at program start: pad "_", every switch off, start column 0, no forcing.
void ResetEditOptions();

// Edits `field` in place at the cursor of the active page; its length W never changes and the
// text is its first `length` bytes. `classMask` (low byte) tells which typed characters are
// accepted; with `mustFill` non-zero the exit keys work only on a full field. `attr` colours the
// field. On return `length` holds the text length and `exitCode` how the edit ended: 13 Enter,
// 27 Esc, 9 Tab, -s a special key with scan code s, 0 a field that filled up or has width 0.
// The cursor shape is given back as found.
void LineEdit(Text& field, int16_t& length, int16_t classMask, int16_t mustFill, int16_t attr,
              int16_t& exitCode);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_LINE_EDIT_H_
