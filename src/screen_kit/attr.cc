/*
 * Packs colour pairs into attribute bytes and sets what bit 7 means on screen; packing does not
 * consult the remembered blink choice.
 */
#include "screen_kit/attr.h"

#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {
int16_t blink_choice = 0;
constexpr uint8_t kModeBlink = 0x29;      // 80 x 25 text, video on, blink on
constexpr uint8_t kModeIntensity = 0x09;  // the same with bright backgrounds
}  // namespace

int16_t MakeAttr(int16_t fg, int16_t bg) {
  // Foreground bit 4 lands in bit 7, so (20, 1) gives 128 + 16 + 4 = 0x94.
  return static_cast<int16_t>(((fg & 16) * 8) | ((bg & 15) * 16) | (fg & 15));
}

void SetBlink(int16_t flag) {
  Machine& machine = TheMachine();
  const bool blink = flag != 0;
  blink_choice = blink ? 1 : 0;
  const EgaAnswer ega = machine.QueryEga();
  if (ega.bl <= 3 && ega.bh <= 1) {
    machine.SelectBlinkByBios(blink);
    return;
  }
  const uint8_t value = blink ? kModeBlink : kModeIntensity;
  // The mode-control port cannot be read back, so the BIOS copy must match it.
  machine.bios.modeControl = value;
  machine.WriteModeControlPort(value);
}

int16_t BlinkChoice() {
  return blink_choice;
}

void ResetBlinkChoice() {
  blink_choice = 0;
}

}  // namespace quirefold
