#include "dos_files/win32_paths.h"

#include <windows.h>

#include <string>
#include <vector>

#include "dos_files/code_page_437.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_names.h"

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
    // The search starts past the two leading backslashes and ends at the one after the share:
    // \\server\share\dir gives \\server\share\.
    std::size_t end = path.find(L'\\', 2);
    if (end != std::wstring::npos) end = path.find(L'\\', end + 1);
    return (end == std::wstring::npos ? path : path.substr(0, end)) + L"\\";
  }
  return {};
}

// The name's directories and file joined by backslashes, the file folded to DOS's case
// where `foldFile`.
std::wstring JoinComponents(const DosPath& path, bool foldFile) {
  std::wstring joined;
  for (const std::string& directory : path.directories) joined += WideFromCp437(directory) + L"\\";
  joined += WideFromCp437(foldFile ? FoldDosCase(path.file) : path.file);
  return joined;
}

std::wstring WithLongPrefix(const std::wstring& full) {
  if (full.size() < kPlainPathLimit || full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\.\\")) return full;  // a device
  // The UNC form takes the place of the two leading backslashes: \\server\share\x becomes
  // \\?\UNC\server\share\x.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

bool FullWin32Path(const std::wstring& path, std::wstring& full) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return false;
    // On success the length leaves out the terminator; for a buffer too small it is the size
    // needed, terminator included. So only a length below the buffer's size means the path was
    // written.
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
    // Where char is signed, a byte from 0x80 up would be negative and pass the ASCII test below.
    const auto code = static_cast<uint8_t>(c);
    wide += static_cast<wchar_t>(code < 0x80 ? char32_t{code} : Cp437Glyph(code));
  }
  return wide;
}

std::wstring WideFromAnsi(const std::string& path) {
  if (path.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  }
  return wide;
}

int ResolveWin32Name(const std::wstring& currentDirectory, std::string_view dosName, bool forCreate,
                     Win32CallErrors& errors, std::wstring& hostPath, bool& isDirectory) {
  // The host calls take the path up to its first NUL, so the rest of such a name would be lost
  // silently.
  if (dosName.find('\0') != std::string_view::npos) return error_number::kBadFileName;
  if (forCreate && !IsCreatableDosName(dosName)) return error_number::kBadFileName;
  const DosPath path = SplitDosPath(dosName);
  const bool hasDrive = dosName.size() >= 2 && dosName[1] == ':' &&
                        IsLetter(static_cast<wchar_t>(static_cast<uint8_t>(dosName[0])));
  const wchar_t drive = hasDrive ? UpperLetter(static_cast<wchar_t>(dosName[0])) : L'\0';
  const std::wstring root = RootOf(currentDirectory);
  // A drive other than the current directory's keeps its own current directory, as the host
  // knows it for the process ("X:name").
  const bool ownDirectory =
      currentDirectory.empty() || (hasDrive && (root.size() != 3 || UpperLetter(root[0]) != drive));
  std::wstring base;
  if (path.absolute) {
    base = hasDrive ? std::wstring{drive, L':', L'\\'} : (root.empty() ? L"\\" : root);
  } else if (ownDirectory) {
    // With C:\WORK current, "d:x" becomes "D:x", without a backslash, so that the host puts in D's
    // own directory; "c:x" takes the branch below and starts from C:\WORK\.
    base = hasDrive ? std::wstring{drive, L':'} : L"";
  } else {
    base = currentDirectory.ends_with(L'\\') ? currentDirectory : currentDirectory + L"\\";
  }
  isDirectory = path.file.empty();
  std::wstring full;
  // The first pass keeps the name as typed. The second, with the file's case folded, is reached
  // only when a file is to be created and the lookup says that just the file is missing; a missing
  // directory or another error keeps the typed form.
  for (const bool fold : {false, true}) {
    std::wstring named = base + JoinComponents(path, fold);
    if (named.empty()) named = L".";
    if (!FullWin32Path(named, full)) return errors.Last();
    full = WithLongPrefix(full);
    // A file to be made gets DOS's case; one there keeps the case it has.
    if (fold || !forCreate || isDirectory ||
        GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES ||
        GetLastError() != ERROR_FILE_NOT_FOUND) {
      break;
    }
  }
  hostPath = std::move(full);
  return 0;
}

}  // namespace quirefold
