// The DOS file services over the Win32 file API: the rules of dos_files.h over the primitives of
// win32_file_host.h. Each byte of a DOS name stands for its code-page-437 character in the wide
// path; "X:" before a relative name means drive X's current directory, as Windows keeps it for
// the process; names are looked up the host's own case-blind way; a path too long for the
// plain form is given the \\?\ prefix. Files are opened sharing reading, writing and deletion,
// as a POSIX host's are. LastFailure keeps GetLastError behind a failure, with the system's
// words for it (FormatMessageW) in the console's output code page.
#ifndef QUIREFOLD_DOS_FILES_WIN32_FILES_H_
#define QUIREFOLD_DOS_FILES_WIN32_FILES_H_

#include <string>

#include "dos_files/dos_files.h"

namespace quirefold {

class Win32Files final : public DosFiles {
 public:
  // Relative DOS names without a drive, or with the drive `currentDirectory` is on, are taken
  // from `currentDirectory` (a Windows path in the ANSI code page); empty: from the process's
  // current drive and directory.
  explicit Win32Files(const std::string& currentDirectory = {});
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILES_H_
