// Windows's errors (GetLastError) as the host failures the DOS rules know (file_host.h), and the
// system's words for them.
#ifndef QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_
#define QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_

#include <cstdint>
#include <string>

#include "dos_files/file_host.h"

namespace quirefold {

// ERROR_DIRECTORY_NOT_SUPPORTED, which not every SDK's headers name: a directory where a file is
// wanted.
inline constexpr uint32_t kErrorDirectoryNotSupported = 336;

// The host error of Windows's error code `hostError`.
HostError Win32Error(uint32_t hostError);
// GetLastError's, as Win32Error.
HostError LastWin32Error();

// The code page of every byte the program tells the user in the host's text, the system's words
// and the program's own alike, so that one stream never mixes two: the console's output code
// page, else (a process without a console) the OEM code page.
uint32_t HostTextCodePage();

// The system's text for `hostError` (FormatMessageW) on one line, without its closing full stop,
// in HostTextCodePage; "Windows error N" where the system has none.
std::string Win32Message(uint32_t hostError);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_
