// The host's text on Windows: bytes in the one code page of the host's text (HostTextCodePage:
// the console's output code page, else the OEM one), as the Windows files give the system's
// words for a failure. Where standard error is the console they are shown through WriteConsoleW,
// as the characters they stand for (the C runtime would pass them through the ANSI code page);
// elsewhere they are written as they are.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "dos_files/win32_errors.h"
#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/host_text.h"

namespace quirefold {

void WriteStandardError(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (text.empty() || error == nullptr || error == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(error, &mode)) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    return;
  }
  // What the C runtime holds for standard error goes first, so that the lines keep their order.
  std::fflush(stderr);
  const UINT codePage = HostTextCodePage();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  std::wstring lines;
  for (wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  DWORD written = 0;
  WriteConsoleW(error, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
}

std::string Cp437ToHostText(std::string_view bytes) {
  // The glyphs, through UTF-16 into the code page; a glyph it lacks becomes its default
  // character.
  const std::string utf8 = Cp437ToDisplayText(bytes, true);
  const int size = static_cast<int>(utf8.size());
  if (size == 0) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  const UINT codePage = HostTextCodePage();
  const int wideSize = static_cast<int>(wide.size());
  const int out =
      WideCharToMultiByte(codePage, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(out), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), wideSize, text.data(), out, nullptr, nullptr);
  return text;
}

}  // namespace quirefold
