// Windows paths for the host primitives: each byte of a DOS name as its code-page-437
// character, drive letters with the current directory of each drive as the process keeps it,
// and the \\?\ form for a path too long for the plain one. A host path (file_host.h) is the
// full wide path in UTF-8.
#ifndef QUIREFOLD_DOS_FILES_WIN32_PATHS_H_
#define QUIREFOLD_DOS_FILES_WIN32_PATHS_H_

#include <optional>
#include <string>
#include <string_view>

namespace quirefold {

// Each byte as the character it stands for in code page 437 (ASCII as itself).
std::wstring WideFromCp437(std::string_view bytes);
// The bytes of a wide name as code page 437 has them; nullopt when a character has no byte there.
std::optional<std::string> Cp437FromWide(const wchar_t* wide);
// A Windows path in the ANSI code page, as the C library's functions take it.
std::wstring WideFromAnsi(const std::string& path);
std::string Utf8FromWide(const std::wstring& wide);
std::wstring WideFromUtf8(const std::string& utf8);

// `path` made full by the host (".." and "." taken away, the process's current directory, or
// the drive's, put in); false when the host refuses it.
bool FullWin32Path(const std::wstring& path, std::wstring& full);

// The full directory a DOS name's first component is looked up in: the root of `drive` (or of
// `currentDirectory`'s drive) before an absolute name; else `currentDirectory` where the name
// is on its drive (or has none), and the process's current directory of the drive otherwise.
// `currentDirectory` empty: the process's current drive and directory. Empty when the host
// refuses.
std::wstring Win32BaseDirectory(const std::wstring& currentDirectory, bool absolute, wchar_t drive);
// `component` in the full directory `directory`, made full ("." and ".." as Windows takes them,
// and a device's name as the device).
std::wstring Win32Join(const std::wstring& directory, const std::wstring& component);
// The directory holding a full path; a root is its own.
std::wstring Win32Parent(const std::wstring& path);
// The form a full path is given to the wide calls in: with the \\?\ prefix when it is too long
// for the plain one.
std::wstring ForWin32Call(const std::wstring& full);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_PATHS_H_
