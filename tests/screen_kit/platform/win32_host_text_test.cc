// The host's text on Windows is in one code page, whoever made it: the program's own words (a
// name in code page 437) and the system's (FormatMessage) are written in the same bytes, so that
// a stream read in one code page reads them all.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "dos_files/win32_errors.h"
#include "screen_kit/platform/host_text.h"

namespace quirefold {
namespace {

// `text` in the code page that the console shows, or, without a console, the OEM code page
// that a console would show by default.
std::string InConsolesCodePage(const std::wstring& text) {
  const UINT codePage = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
  std::string bytes(8 * text.size(), '\0');
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  return bytes;
}

TEST(Win32HostTextTest, TheProgramsTextAndTheSystemsWordsShareOneCodePage) {
  // With no console (the tests' run), the OEM code page, never the ANSI one (é would be E9h in
  // code page 1252, where the system's words come in 850 or 437).
  EXPECT_EQ(Cp437ToHostText("CAF\x82.TXT"), InConsolesCodePage(L"CAF\u00E9.TXT"));
  EXPECT_EQ(Cp437ToHostText("\xC9\xCD\xBB"), InConsolesCodePage(L"\u2554\u2550\u2557"));
  EXPECT_EQ(HostTextCodePage(), GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP());
}

}  // namespace
}  // namespace quirefold
