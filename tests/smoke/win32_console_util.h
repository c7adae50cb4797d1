// The console as the console tests see it under wine: its handles, the state a run must leave as
// it found, what the active screen buffer's window shows, and typing into it with
// WriteConsoleInputW.
#ifndef QUIREFOLD_TESTS_SMOKE_WIN32_CONSOLE_UTIL_H_
#define QUIREFOLD_TESTS_SMOKE_WIN32_CONSOLE_UTIL_H_

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "screen_kit/platform/cp437.h"

namespace quirefold {

using Clock = std::chrono::steady_clock;

inline constexpr int kWaitMs = 15000;  // for anything the probe does; wine under load is slow

inline HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// A console handle that closes itself.
struct ConsoleHandle {
  explicit ConsoleHandle(const wchar_t* name) : handle(OpenConsoleHandle(name)) {}
  ConsoleHandle(const ConsoleHandle&) = delete;
  ConsoleHandle& operator=(const ConsoleHandle&) = delete;
  ~ConsoleHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE handle;
};

inline std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

inline std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + name;
}

// --- The console as the user has it: what a run must leave as it found.

struct ConsoleState {
  DWORD inputMode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::vector<CHAR_INFO> cells;  // the whole active buffer
};

inline ConsoleState TakeConsoleState() {
  ConsoleState state;
  ConsoleHandle input(L"CONIN$");
  ConsoleHandle screen(L"CONOUT$");
  GetConsoleMode(input.handle, &state.inputMode);
  GetConsoleCursorInfo(screen.handle, &state.cursor);
  GetConsoleScreenBufferInfo(screen.handle, &state.info);
  const COORD size = state.info.dwSize;
  state.cells.resize(static_cast<std::size_t>(size.X) * static_cast<std::size_t>(size.Y));
  // Row by row: a console reads back at most about 64 KB at a time.
  for (SHORT row = 0; row < size.Y; ++row) {
    SMALL_RECT rect{0, row, static_cast<SHORT>(size.X - 1), row};
    ReadConsoleOutputW(screen.handle, state.cells.data() + static_cast<std::size_t>(row) * size.X,
                       COORD{size.X, 1}, COORD{0, 0}, &rect);
  }
  return state;
}

// Empty when `now` is `before`; else what differs.
inline std::string DifferenceOf(const ConsoleState& before, const ConsoleState& now) {
  std::string why;
  if (now.inputMode != before.inputMode) {
    why += "input mode " + std::to_string(now.inputMode) + ", was " +
           std::to_string(before.inputMode) + "; ";
  }
  if (now.cursor.dwSize != before.cursor.dwSize || now.cursor.bVisible != before.cursor.bVisible) {
    why += "cursor " + std::to_string(now.cursor.dwSize) + "/" +
           std::to_string(now.cursor.bVisible) + ", was " + std::to_string(before.cursor.dwSize) +
           "/" + std::to_string(before.cursor.bVisible) + "; ";
  }
  const COORD a = before.info.dwCursorPosition;
  const COORD b = now.info.dwCursorPosition;
  if (a.X != b.X || a.Y != b.Y) why += "cursor position; ";
  if (before.info.dwSize.X != now.info.dwSize.X || before.info.dwSize.Y != now.info.dwSize.Y) {
    why += "buffer size; ";
  }
  const SMALL_RECT& w = before.info.srWindow;
  const SMALL_RECT& v = now.info.srWindow;
  if (w.Left != v.Left || w.Top != v.Top || w.Right != v.Right || w.Bottom != v.Bottom) {
    why += "window; ";
  }
  if (before.info.wAttributes != now.info.wAttributes) why += "text attribute; ";
  const bool sameCells =
      before.cells.size() == now.cells.size() &&
      std::equal(before.cells.begin(), before.cells.end(), now.cells.begin(),
                 [](const CHAR_INFO& x, const CHAR_INFO& y) {
                   return x.Char.UnicodeChar == y.Char.UnicodeChar && x.Attributes == y.Attributes;
                 });
  if (!sameCells) why += "the buffer's cells (another buffer active, or written to); ";
  return why;
}

// Makes the user's console recognisable: a line of text and a cursor of its own size and place,
// which the probe could not show by chance.
inline void MarkUserConsole(const std::string& name) {
  ConsoleHandle screen(L"CONOUT$");
  const std::string text = "the user's console, before " + name;
  std::vector<CHAR_INFO> cells;
  for (char c : text) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = static_cast<WCHAR>(c);
    cell.Attributes = 0x1E;
    cells.push_back(cell);
  }
  const auto width = static_cast<SHORT>(std::min<std::size_t>(cells.size(), 79));
  SMALL_RECT rect{0, 0, static_cast<SHORT>(width - 1), 0};
  WriteConsoleOutputW(screen.handle, cells.data(), COORD{width, 1}, COORD{0, 0}, &rect);
  SetConsoleCursorPosition(screen.handle, COORD{7, 3});
  const CONSOLE_CURSOR_INFO cursor{42, TRUE};
  SetConsoleCursorInfo(screen.handle, &cursor);
}

// --- What the console shows.

struct Screen {
  int columns = 0;
  int rows = 0;
  std::vector<CHAR_INFO> cells;
  CONSOLE_CURSOR_INFO cursor{};
  COORD cursorAt{};  // in the window
  std::u16string Row(int row) const {
    std::u16string text;
    for (int c = 0; c < columns; ++c) {
      text += static_cast<char16_t>(
          cells[static_cast<std::size_t>(row * columns + c)].Char.UnicodeChar);
    }
    return text.substr(0, text.find_last_not_of(u' ') + 1);
  }
};

// The window of the active screen buffer, as the user sees it.
inline Screen ReadScreen() {
  Screen screen;
  ConsoleHandle output(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output.handle, &info)) return screen;
  const SMALL_RECT window = info.srWindow;
  screen.columns = window.Right - window.Left + 1;
  screen.rows = window.Bottom - window.Top + 1;
  screen.cells.resize(static_cast<std::size_t>(screen.columns * screen.rows));
  SMALL_RECT rect = window;
  ReadConsoleOutputW(output.handle, screen.cells.data(),
                     COORD{static_cast<SHORT>(screen.columns), static_cast<SHORT>(screen.rows)},
                     COORD{0, 0}, &rect);
  GetConsoleCursorInfo(output.handle, &screen.cursor);
  screen.cursorAt = COORD{static_cast<SHORT>(info.dwCursorPosition.X - window.Left),
                          static_cast<SHORT>(info.dwCursorPosition.Y - window.Top)};
  return screen;
}

// Empty when the console shows `cells` (a PC page: character, attribute, ...) cell for cell,
// `rows` rows of it from row `firstRow` + 1 in the window's first rows: each character as its
// glyph, each attribute as it is but for bit 7 while it blinks (`blink`), which a console
// cannot show; else the first cells that differ.
inline std::string ScreenDifference(const uint8_t* cells, bool blink, const Screen& screen,
                                    int rows = 25, int firstRow = 0) {
  if (screen.columns < 80 || screen.rows < rows) {
    return "the window is " + std::to_string(screen.columns) + " x " + std::to_string(screen.rows);
  }
  std::string why;
  int differences = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 80; ++column) {
      const std::size_t at = static_cast<std::size_t>((firstRow + row) * 80 + column);
      const uint8_t character = cells[2 * at];
      const uint8_t attribute = cells[2 * at + 1];
      const auto glyph = static_cast<WCHAR>(Cp437Glyph(character));
      const auto shown = static_cast<WORD>(blink ? attribute & 0x7F : attribute);
      const CHAR_INFO& cell = screen.cells[static_cast<std::size_t>(row * screen.columns + column)];
      if (cell.Char.UnicodeChar == glyph && cell.Attributes == shown) continue;
      if (++differences <= 3) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "row %d column %d: U+%04X attribute %02X, want U+%04X %02X; ", row + 1,
                      column + 1, cell.Char.UnicodeChar, cell.Attributes, glyph, shown);
        why += line;
      }
    }
  }
  if (differences > 3) why += std::to_string(differences) + " cells differ";
  return why;
}

// Waits until `done` holds of what the console shows; false after `ms` milliseconds.
template <typename Done>
inline bool WaitForScreen(Done done, int ms = kWaitMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done(ReadScreen())) return true;
    if (Clock::now() > until) return false;
    Sleep(5);
  }
}

// --- Typing into the console.

inline INPUT_RECORD KeyRecord(bool down, WORD virtualKey, WCHAR character, DWORD state) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  key.bKeyDown = down ? TRUE : FALSE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtualKey;
  key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  key.uChar.UnicodeChar = character;
  key.dwControlKeyState = state;
  return record;
}

// A key pressed and released, with the shift keys its state names pressed around it, as the
// console reports a key typed.
inline std::vector<INPUT_RECORD> Stroke(WORD virtualKey, WCHAR character = 0, DWORD state = 0) {
  std::vector<INPUT_RECORD> records;
  DWORD held = state & (NUMLOCK_ON | CAPSLOCK_ON | SCROLLLOCK_ON);
  const struct {
    DWORD bit;
    WORD key;
  } kShifts[] = {{SHIFT_PRESSED, VK_SHIFT},
                 {LEFT_CTRL_PRESSED, VK_CONTROL},
                 {RIGHT_CTRL_PRESSED, VK_CONTROL},
                 {LEFT_ALT_PRESSED, VK_MENU},
                 {RIGHT_ALT_PRESSED, VK_MENU}};
  for (const auto& shift : kShifts) {
    if ((state & shift.bit) == 0) continue;
    held |= shift.bit;
    records.push_back(KeyRecord(true, shift.key, 0, held));
  }
  records.push_back(KeyRecord(true, virtualKey, character, state));
  records.push_back(KeyRecord(false, virtualKey, character, state));
  for (auto shift = std::rbegin(kShifts); shift != std::rend(kShifts); ++shift) {
    if ((state & shift->bit) == 0) continue;
    held &= ~shift->bit;
    records.push_back(KeyRecord(false, shift->key, 0, held));
  }
  return records;
}

inline void Type(const std::vector<INPUT_RECORD>& records) {
  ConsoleHandle input(L"CONIN$");
  DWORD written = 0;
  ASSERT_TRUE(WriteConsoleInputW(input.handle, records.data(), static_cast<DWORD>(records.size()),
                                 &written));
  ASSERT_EQ(written, records.size());
}

inline void TypeKey(WORD virtualKey, WCHAR character = 0, DWORD state = 0) {
  Type(Stroke(virtualKey, character, state));
}

// Resizes the active screen buffer and its window (the probe's, while it runs), as a user's
// resizing of the console window does; the console reports it to the probe.
inline void ResizeWindow(SHORT columns, SHORT rows) {
  ConsoleHandle screen(L"CONOUT$");
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleScreenBufferSize(screen.handle, COORD{columns, rows});
  SetConsoleWindowInfo(screen.handle, TRUE, &window);
  SetConsoleScreenBufferSize(screen.handle, COORD{columns, rows});
}

// The console tests' main: their own lines go to standard error, since standard output is the
// console, whose pseudo-terminal shows what wine draws; Ctrl+C and Ctrl+Break sent to the console
// reach every program in it, the tests too, and leave them running.
inline int RunConsoleTests(int argc, char** argv) {
  std::fflush(stdout);
  _dup2(_fileno(stderr), _fileno(stdout));
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace quirefold

#endif  // QUIREFOLD_TESTS_SMOKE_WIN32_CONSOLE_UTIL_H_
