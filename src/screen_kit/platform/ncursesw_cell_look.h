// A cell's look as a curses wide-character cell.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_CELL_LOOK_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_CELL_LOOK_H_

#include <curses.h>

#include "screen_kit/platform/cell_look.h"

namespace quirefold {

// `look` as a cell for mvwadd_wch: never a raw byte, always one code point of width 1. A
// line-drawing letter the terminal has no character for gives the plain ASCII form instead.
void MakeCursesCell(const CellLook& look, cchar_t& cell);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_CELL_LOOK_H_
