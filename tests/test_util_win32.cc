// The test utilities' host parts on Windows: its file services and its handles.
#include <windows.h>

#include <memory>
#include <string>

#include "dos_files/win32_files.h"
#include "test_util.h"

namespace quirefold::testing {

std::unique_ptr<FileServices> HostFilesIn(const std::string& directory) {
  return std::make_unique<Win32Files>(directory);
}

// Every drive letter is a file system of its own to Windows, but none is known to be writable
// besides the temporary directory's, and no host call copies between files anyway.
std::string AnotherFileSystem() {
  return {};
}

int OpenHandles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

}  // namespace quirefold::testing
