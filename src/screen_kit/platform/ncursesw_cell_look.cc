#include "screen_kit/platform/ncursesw_cell_look.h"

namespace quirefold {

// The colour pairs are set up with AnsiColourOfPc's numbers as curses colours.
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
              COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7);

void MakeCursesCell(const CellLook& look, cchar_t& cell) {
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.blink) attrs |= A_BLINK;
  if (look.underline) attrs |= A_UNDERLINE;
  if (look.reverse) attrs |= A_REVERSE;
  wchar_t text[2] = {static_cast<wchar_t>(look.text), L'\0'};
  // The terminal's line-drawing map is known only once the terminal is set up.
  const chtype drawn = look.lineDrawing != '\0' ? NCURSES_ACS(look.lineDrawing) : 0;
  if (drawn != 0) {
    text[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
    attrs |= drawn & A_ATTRIBUTES;
  }
  setcchar(&cell, text, attrs, look.pair, nullptr);
}

}  // namespace quirefold
