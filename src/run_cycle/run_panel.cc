/*
 * Callers fill the shared request first, since drawing takes no arguments.
 */
#include "run_cycle/run_panel.h"

namespace quirefold {

PanelRequest Panel;

void ShowPanel() {
  DrawPanel(Panel);
}

}  // namespace quirefold
