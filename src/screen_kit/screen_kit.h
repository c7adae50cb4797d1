// The screen kit: the program's own direct-screen routines.
#ifndef QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_
#define QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_

#include "screen_kit/attr.h"
#include "screen_kit/key_wait.h"
#include "screen_kit/line_edit.h"
#include "screen_kit/output.h"
#include "screen_kit/panel.h"

namespace quirefold {

// Every piece of the kit's own state back to its value at program start.
void ResetScreenKit();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_
