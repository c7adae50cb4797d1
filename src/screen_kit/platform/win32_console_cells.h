// How the PC screen looks on a Win32 console: each cell's glyph and attribute, the cursor, which
// rows a window of fewer than 25 rows shows, and the notice of a window too small for the screen.
// Plain procedures without <windows.h>, so that they are tested on every host.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_CELLS_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_CELLS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quirefold {

inline constexpr int kConsoleScreenRows = 25;
inline constexpr int kConsoleScreenColumns = 80;
// A window smaller than this cannot show the screen (80 x 24 shows rows 1 to 24).
inline constexpr int kConsoleMinRows = 24;

// One CHAR_INFO: a UTF-16 glyph and the console's attribute word.
struct ConsoleCell {
  char16_t glyph = u' ';
  uint16_t attributes = 0x07;
  friend bool operator==(const ConsoleCell&, const ConsoleCell&) = default;
};

// The console cell for a PC cell. The console's colour bits are the PC's (bits 0-3 foreground,
// 4-6 background, 7 the bright background), so the attribute stays as it is, except that the
// console cannot blink: while `blink` is chosen, bit 7 is dropped and the character shows steady
// on the dark background. The glyph is the character's code-page-437 glyph.
ConsoleCell ConsoleCellOf(uint8_t character, uint8_t attribute, bool blink);

// The console's cursor (CONSOLE_CURSOR_INFO) for the PC cursor shape (high byte start line, low
// byte end line): hidden by bit 5 of the start line; a shape of four lines or more (the insert
// shape) a block, a shorter one (the overtype shape) an underline.
struct ConsoleCursor {
  bool visible = false;
  uint32_t size = 0;  // percent of the cell the cursor fills: 100 block, 25 underline
  friend bool operator==(const ConsoleCursor&, const ConsoleCursor&) = default;
};
ConsoleCursor ConsoleCursorOf(uint16_t shape);

// Which row of the screen (from 0) is the window's first when it shows `rowsShown` rows: row 0,
// unless fewer than 25 are shown, the cursor stands on row 25 (`cursorRow` from 0) and that row
// holds text, where the view follows the cursor. `page` is the displayed page (character and
// attribute bytes, row by row), of which `size` bytes may be read.
int FirstRowShown(const uint8_t* page, std::size_t size, int rowsShown, int cursorRow);

// Is a window of `columns` x `rows` too small for the screen?
bool ConsoleTooSmall(int columns, int rows);

// The lines of the notice shown while the window is too small, each at most `columns` wide
// (broken at blanks; a word longer than a line is cut), at most `rows` of them.
std::vector<std::string_view> TooSmallNoticeLines(int columns, int rows);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_CELLS_H_
