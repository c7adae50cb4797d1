// Where a DOS name leads on Windows: each byte of the name as its code-page-437 character,
// drive letters with the current directory of each drive as the process keeps it, \ and / as
// separators, and the host's own case-blind lookup.
#ifndef QUIREFOLD_DOS_FILES_WIN32_PATHS_H_
#define QUIREFOLD_DOS_FILES_WIN32_PATHS_H_

#include <string>
#include <string_view>

#include "dos_files/win32_errors.h"

namespace quirefold {

// Each byte as the character it stands for in code page 437 (ASCII as itself).
std::wstring WideFromCp437(std::string_view bytes);
// A Windows path in the ANSI code page, as the C library's functions take it.
std::wstring WideFromAnsi(const std::string& path);

// The full Windows path a DOS name means, relative names taken from `currentDirectory` (a full
// path; empty: the process's current drive and directory, and each drive's own); 0 or a DOS
// error number, noted in `errors`. `forCreate`: the name must follow the DOS rules (64
// otherwise), and a file that does not exist gets its name in upper case. `isDirectory` tells a
// name that ends in a separator (or is a bare drive): the directory itself. A path too long for
// the plain form is given the \\?\ prefix.
int ResolveWin32Name(const std::wstring& currentDirectory, std::string_view dosName, bool forCreate,
                     Win32CallErrors& errors, std::wstring& hostPath, bool& isDirectory);

// `path` made full by the host (".." and "." taken away, the process's current directory, or
// the drive's, put in); false when the host refuses it.
bool FullWin32Path(const std::wstring& path, std::wstring& full);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_PATHS_H_
