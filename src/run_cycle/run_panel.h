// The one panel request of the run cycle, used for every panel of the program: the main screen's
// and the error box's.
#ifndef QUIREFOLD_RUN_CYCLE_RUN_PANEL_H_
#define QUIREFOLD_RUN_CYCLE_RUN_PANEL_H_

#include "screen_kit/panel.h"

namespace quirefold {

// The one panel request used for every panel of the program.
extern PanelRequest Panel;

// DrawPanel of the one PanelRequest.
void ShowPanel();

}  // namespace quirefold

#endif  // QUIREFOLD_RUN_CYCLE_RUN_PANEL_H_
