/*
 * Joins the DOS file services to a Win32 host.
 */
#include "dos_files/win32_files.h"

#include <memory>
#include <string>

#include "dos_files/win32_file.h"

namespace quirefold {

// The base receives the sole owning pointer to the new host.
Win32Files::Win32Files(const std::string& currentDirectory)
    : DosFiles(MakeWin32FileHost(currentDirectory)) {}

}  // namespace quirefold
