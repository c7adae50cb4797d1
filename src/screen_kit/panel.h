// Framed panels: a blanked interior, a border in one of five styles, an optional bracketed title,
// a drop shadow and an opening animation.
#ifndef QUIREFOLD_SCREEN_KIT_PANEL_H_
#define QUIREFOLD_SCREEN_KIT_PANEL_H_

#include <cstdint>

#include "console/text.h"

namespace quirefold {

// One panel. Rows and columns from 1; top..bottom x left..right is the interior and the border
// lies one cell outside it. `explode`, `shadow` and `title` are one-shot: DrawPanel sets them
// back to 0, 0 and empty; a `style` outside 0-4 is set to 0.
struct PanelRequest {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  int16_t style = 0;  // 0 blanks, 1 single, 2 double, 3 double verticals, 4 double horizontals
  int16_t fg = 0;
  int16_t bg = 0;
  int16_t explode = 0;  // -1: opens from its centre
  int16_t shadow = 0;   // 0 none, -1 black, -2 dark grey, < -2 lastShadowAttr, > 0 shade chars
  int16_t titleFg = 0;  // -1: the title in the border colour
  Text title;
  int16_t page = 0;
  int16_t noWait = 0;
};

// Draws the panel and hides the cursor; writes the one-shot values back into `request`.
void DrawPanel(PanelRequest& request);

// The attribute the last shadow used (0 at start); a shadow below -2 recolours with it.
int16_t LastShadowAttr();
void ResetPanelState();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PANEL_H_
