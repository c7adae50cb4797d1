// Runs a program in this program's console and keeps what the console shows once a text
// appears on it, for comparing with another machine's screen (tools/windows_tmux_run.sh):
//
//   win32_console_snapshot OUT TEXT PROGRAM [ARGUMENT ...]
//
// starts PROGRAM (a Windows path) sharing the console, reads the active screen buffer's window
// back with ReadConsoleOutputW until one of its rows holds TEXT, writes its 80 x 25 cells to
// OUT as a screen fixture (screen_fixture.h: each glyph back to its code-page-437 code, each
// attribute as the console holds it), and ends with PROGRAM's exit status once it has ended.
// Status 3 when TEXT never showed while PROGRAM ran.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "screen_kit/platform/cp437.h"
#include "smoke/win32_console_util.h"

namespace {

using namespace quirefold;

std::wstring Quoted(const std::wstring& argument) {
  return L"\"" + argument + L"\"";
}

// The code-page-437 code of a glyph the console shows; '?' for one that is none's.
uint8_t CodeOfGlyph(WCHAR glyph) {
  if (glyph == L' ') return 0x20;
  for (int code = 1; code < 256; ++code) {
    if (Cp437Glyph(static_cast<uint8_t>(code)) == glyph) return static_cast<uint8_t>(code);
  }
  return '?';
}

bool Shows(const Screen& screen, const std::u16string& text) {
  for (int row = 0; row < screen.rows; ++row) {
    if (screen.Row(row).find(text) != std::u16string::npos) return true;
  }
  return false;
}

std::vector<uint8_t> CellsOf(const Screen& screen) {
  std::vector<uint8_t> cells;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const bool inside = row < screen.rows && column < screen.columns;
      const CHAR_INFO cell =
          inside ? screen.cells[static_cast<std::size_t>(row * screen.columns + column)]
                 : CHAR_INFO{};
      cells.push_back(inside ? CodeOfGlyph(cell.Char.UnicodeChar) : 0x20);
      cells.push_back(inside ? static_cast<uint8_t>(cell.Attributes) : 0x07);
    }
  }
  return cells;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: win32_console_snapshot OUT TEXT PROGRAM [ARGUMENT ...]\n", stderr);
    return 2;
  }
  const std::wstring wideText = argv[2];
  const std::u16string text(wideText.begin(), wideText.end());
  std::wstring command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? L" " : L"") + Quoted(argv[i]);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                      &process)) {
    std::fprintf(stderr, "win32_console_snapshot: cannot start the program (%lu)\n",
                 GetLastError());
    return 2;
  }
  bool kept = false;
  while (!kept) {
    const Screen screen = ReadScreen();
    if (Shows(screen, text)) {
      const std::string fixture = quirefold::testing::ScreenFixtureText(CellsOf(screen));
      const HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      WriteFile(out, fixture.data(), static_cast<DWORD>(fixture.size()), &written, nullptr);
      CloseHandle(out);
      kept = true;
    } else if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
      break;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return kept ? static_cast<int>(status) : 3;
}
