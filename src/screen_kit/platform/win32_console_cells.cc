/*
 * Works out what a console should show of the PC's 80 x 25 text page, without touching a console
 * or keeping anything between calls. Cells and cursor shapes are translated one at a time, while
 * the view's top row is chosen from the page's own bytes.
 */
#include "screen_kit/platform/win32_console_cells.h"

#include <algorithm>

#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr std::string_view kNotice[] = {
    "Please enlarge the terminal to 80 x 24 or more.",
    "Until then, keys are refused with a bell; F10 quits.",
};

bool RowHoldsText(const uint8_t* page, std::size_t size, int row) {
  for (int column = 0; column < kConsoleScreenColumns; ++column) {
    const std::size_t at = 2 * static_cast<std::size_t>(row * kConsoleScreenColumns + column);
    if (at >= size) return false;
    const uint8_t c = page[at];
    // These three codes all look blank in code page 437, so a row of them counts as empty.
    if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
  }
  return false;
}

}  // namespace

ConsoleCell ConsoleCellOf(uint8_t character, uint8_t attribute, bool blink) {
  const auto shown = static_cast<uint16_t>(blink ? attribute & 0x7F : attribute);
  return ConsoleCell{static_cast<char16_t>(Cp437Glyph(character)), shown};
}

ConsoleCursor ConsoleCursorOf(uint16_t shape) {
  const int startLine = shape >> 8;
  const int endLine = shape & 0xFF;
  if ((startLine & kCursorHidden) != 0) return ConsoleCursor{false, 25};
  // Shape 0x0607 spans 7 - 6 + 1 = 2 lines, an underline; 0x0007 spans 8, a block.
  return ConsoleCursor{true, endLine - startLine + 1 >= 4 ? 100u : 25u};
}

int FirstRowShown(const uint8_t* page, std::size_t size, int rowsShown, int cursorRow) {
  if (rowsShown >= kConsoleScreenRows || rowsShown <= 0) return 0;
  if (cursorRow != kConsoleScreenRows - 1 || !RowHoldsText(page, size, kConsoleScreenRows - 1)) {
    return 0;
  }
  return kConsoleScreenRows - rowsShown;
}

bool ConsoleTooSmall(int columns, int rows) {
  return columns < kConsoleScreenColumns || rows < kConsoleMinRows;
}

std::vector<std::string_view> TooSmallNoticeLines(int columns, int rows) {
  std::vector<std::string_view> lines;
  for (std::string_view text : kNotice) {
    while (!text.empty() && static_cast<int>(lines.size()) < rows && columns > 0) {
      std::size_t length = std::min(text.size(), static_cast<std::size_t>(columns));
      if (length < text.size()) {
        // The search includes the position just past the width, so a word that fills the line
        // exactly stays whole. At 10 columns the first line is "Please", broken at blank 6.
        const std::size_t blank = text.rfind(' ', length);
        if (blank != std::string_view::npos && blank > 0) length = blank;
      }
      lines.push_back(text.substr(0, length));
      text.remove_prefix(length);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
  return lines;
}

}  // namespace quirefold
