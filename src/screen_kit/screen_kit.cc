/*
 * One call runs three separate resets: blink choice, edit options, panel state.
 */
#include "screen_kit/screen_kit.h"

namespace quirefold {

void ResetScreenKit() {
  ResetBlinkChoice();
  ResetEditOptions();
  ResetPanelState();
}

}  // namespace quirefold
