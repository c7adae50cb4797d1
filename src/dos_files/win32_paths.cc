/*
 * Turns names and paths between bytes and wide characters, and builds the full paths that host
 * calls take. A lookup starts from the directory Win32BaseDirectory picks, and Win32Join adds a
 * component to it; both rely on FullWin32Path for the host's own reading of dots and drives.
 * ForWin32Call comes last, as its prefix stops Windows from tidying the path any further.
 */
#include "dos_files/win32_paths.h"

#include <windows.h>

#include <string>
#include <vector>

#include "dos_files/code_page_437.h"

namespace quirefold {

namespace {

// Paths this long or longer need the \\?\ prefix for the wide calls.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

bool IsLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t UpperLetter(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The drive's root of a full path ("C:\", "\\server\share\"); empty where it has none.
std::wstring RootOf(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':' && IsLetter(path[0])) return path.substr(0, 2) + L"\\";
  if (path.starts_with(L"\\\\")) {
    // The root of a share ends after its second name: "\\server\share\dir" gives
    // "\\server\share\". With fewer names the whole path is taken as the root.
    std::size_t end = path.find(L'\\', 2);
    if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
    return (end == std::wstring::npos ? path : path.substr(0, end)) + L"\\";
  }
  return {};
}

}  // namespace

bool FullWin32Path(const std::wstring& path, std::wstring& full) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // The answer leaves out the closing null when the path fits and counts it when it does not. A
    // result of 300 characters first answers 301 for the 260 offered, then 300 for a buffer of
    // 302.
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < buffer.size()) {
      full.assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length + 1);
  }
}

std::wstring WideFromCp437(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  for (const char c : bytes) {
    const auto code = static_cast<uint8_t>(c);
    wide += static_cast<wchar_t>(code < 0x80 ? char32_t{code} : Cp437Glyph(code));
  }
  return wide;
}

// One character without a byte fails the whole name, so a caller gets no half-translated one.
std::optional<std::string> Cp437FromWide(const wchar_t* wide) {
  std::string bytes;
  for (const wchar_t* c = wide; *c != L'\0'; ++c) {
    const int code = *c < 0x80 ? *c : Cp437UpperCodeOf(static_cast<char32_t>(*c));
    if (code < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(code));
  }
  return bytes;
}

namespace {

// The first call measures, the second converts. Empty text returns early because the host refuses
// a length of 0; text it cannot convert gives an empty string too.
std::wstring WideFrom(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

}  // namespace

std::wstring WideFromAnsi(const std::string& path) {
  return WideFrom(CP_ACP, path);
}

std::wstring WideFromUtf8(const std::string& utf8) {
  return WideFrom(CP_UTF8, utf8);
}

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  }
  return utf8;
}

std::wstring Win32BaseDirectory(const std::wstring& currentDirectory, bool absolute,
                                wchar_t drive) {
  drive = UpperLetter(drive);
  // Only a drive's root has 3 characters, so from a share any drive letter counts as another
  // drive. With "C:\work" current, "name" starts in "C:\work", "\name" in "C:\" and "D:name" in
  // the process's directory on D.
  const std::wstring root = RootOf(currentDirectory);
  // A drive other than the current directory's keeps its own current directory, as the host
  // knows it for the process ("X:name").
  const bool ownDirectory = currentDirectory.empty() ||
                            (drive != 0 && (root.size() != 3 || UpperLetter(root[0]) != drive));
  std::wstring base;
  if (absolute) {
    base = drive != 0 ? std::wstring{drive, L':', L'\\'} : (root.empty() ? L"\\" : root);
  } else if (ownDirectory) {
    base = drive != 0 ? std::wstring{drive, L':'} : L".";
  } else {
    base = currentDirectory;
  }
  std::wstring full;
  return FullWin32Path(base, full) ? full : std::wstring();
}

std::wstring Win32Join(const std::wstring& directory, const std::wstring& component) {
  const std::wstring joined =
      directory.ends_with(L'\\') ? directory + component : directory + L"\\" + component;
  std::wstring full;
  return FullWin32Path(joined, full) ? full : joined;
}

std::wstring Win32Parent(const std::wstring& path) {
  const std::wstring root = RootOf(path);
  if (path.size() <= root.size()) return path;
  // Trailing backslashes are passed over first, so "C:\a\b\" gives "C:\a" as "C:\a\b" does. For
  // "C:\a" the last backslash belongs to the root, and "C:\" is returned.
  std::size_t end = path.size();
  while (end > root.size() && path[end - 1] == L'\\') --end;
  const std::size_t slash = path.rfind(L'\\', end - 1);
  if (slash == std::wstring::npos || slash < root.size()) return root;
  return path.substr(0, slash);
}

std::wstring ForWin32Call(const std::wstring& full) {
  // The limit is 260 - 12 = 248 characters. A long share path trades its two backslashes for the
  // prefix: "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.size() < kPlainPathLimit || full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\.\\")) return full;  // a device
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace quirefold
