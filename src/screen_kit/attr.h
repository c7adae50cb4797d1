// The colour byte and the blink choice.
//
// A TextAttr is one byte: bits 0-3 foreground (0-15), bits 4-6 background (0-7), bit 7 blinking
// or a bright background, as SetBlink last chose. It travels in the low byte of an int16_t.
#ifndef QUIREFOLD_SCREEN_KIT_ATTR_H_
#define QUIREFOLD_SCREEN_KIT_ATTR_H_

#include <cstdint>

namespace quirefold {

// The sixteen standard colour numbers.
namespace colour {
inline constexpr int16_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
                         kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9,
                         kLightGreen = 10, kLightCyan = 11, kLightRed = 12, kLightMagenta = 13,
                         kYellow = 14, kWhite = 15;
}  // namespace colour

// ((fg AND 16) * 8) OR ((bg AND 15) * 16) OR (fg AND 15): foregrounds 16-31 and backgrounds
// 8-15 set bit 7. (7, 1) is 0x17, (14, 4) is 0x4E, (-1, 0) is 0x8F.
int16_t MakeAttr(int16_t fg, int16_t bg);

// Non-zero: bit 7 blinks; zero: bit 7 gives bright backgrounds. Through the EGA/VGA BIOS when the
// adapter answers the EGA information request, else through the mode-control port (0x29 or
// 0x09) and its BIOS copy. The choice holds for the whole screen.
void SetBlink(int16_t flag);
// The last choice (0 or 1); 0 before any call.
int16_t BlinkChoice();
// Back to the state at program start.
void ResetBlinkChoice();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_ATTR_H_
