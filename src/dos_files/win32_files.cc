#include "dos_files/win32_files.h"

#include <memory>
#include <string>

#include "dos_files/win32_file_host.h"

namespace quirefold {

Win32Files::Win32Files(const std::string& currentDirectory)
    : DosFiles(std::make_unique<Win32FileHost>(currentDirectory)) {}

}  // namespace quirefold
