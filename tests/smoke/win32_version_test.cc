// The version resource of quirefold.exe as Windows tools read it (GetFileVersionInfoW and
// VerQueryValueW, the calls behind Explorer's Details): the project's version, as --version says
// it, the product's name, and the copyright line of packaging/copyright.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "smoke/win32_console_util.h"
#include "test_util.h"

namespace quirefold {
namespace {

std::string Utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// The version resource of `program`; empty where it has none.
std::vector<char> VersionBlock(const std::wstring& program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return {};
  return block;
}

// One string of the U.S. English, UTF-16 table; nullopt where it is missing.
std::optional<std::string> VersionString(std::vector<char>& block, const wchar_t* name) {
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || value == nullptr) {
    return std::nullopt;
  }
  // The length counts the closing NUL.
  const auto* text = static_cast<const wchar_t*>(value);
  return Utf8(text,
              static_cast<int>(length > 0 && text[length - 1] == L'\0' ? length - 1 : length));
}

// The holder and years of packaging/copyright's first Copyright: line.
std::string CopyrightOfThePackage() {
  const std::optional<std::string> text =
      testing::ReadHostFile(QUIREFOLD_FIXTURES_DIR "/../../packaging/copyright");
  if (!text) return "(packaging/copyright not read)";
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("Copyright: ")) return line.substr(11);
  }
  return "(no Copyright: line in packaging/copyright)";
}

TEST(VersionResource, NamesTheVersionTheProductAndTheCopyrightAsWindowsShowsThem) {
  std::vector<char> block = VersionBlock(BesideThisProgram(L"quirefold.exe"));
  ASSERT_FALSE(block.empty()) << "quirefold.exe has no version resource (error " << GetLastError()
                              << ")";

  // Explorer finds the string table through the translation it names.
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0409);  // U.S. English
  EXPECT_EQ(translation[1], 1200);    // UTF-16

  EXPECT_EQ(VersionString(block, L"FileVersion"), QUIREFOLD_VERSION);
  EXPECT_EQ(VersionString(block, L"ProductVersion"), QUIREFOLD_VERSION);
  EXPECT_EQ(VersionString(block, L"ProductName"), "Quirefold");
  EXPECT_EQ(VersionString(block, L"OriginalFilename"), "quirefold.exe");
  EXPECT_EQ(VersionString(block, L"LegalCopyright"), "Copyright \u00A9 " + CopyrightOfThePackage());

  // The numbers Windows compares versions by: major.minor.patch.0.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(QUIREFOLD_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace quirefold
