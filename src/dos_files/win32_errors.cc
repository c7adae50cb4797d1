/*
 * Sorts Windows error codes into the host's failure kinds and puts them into words for the user.
 * The code itself stays beside its kind in the HostError, so codes that share a kind can still be
 * told apart. Messages are fetched as UTF-16, trimmed to one line, then converted to the code page
 * the program's text uses.
 */
#include "dos_files/win32_errors.h"

#include <windows.h>

#include <string>

namespace quirefold {

namespace {

// Not named by every SDK's headers.
constexpr uint32_t kDiskQuotaExceeded = 1295;

// Many codes fall into one kind, and a code not listed becomes kIoError, so an unknown failure
// still counts as one. A lock violation is an access failure here; Win32File::TryLock picks it out
// beforehand to report kWouldBlock instead.
HostFailure KindOf(uint32_t hostError) {
  switch (hostError) {
    case ERROR_SUCCESS: return HostFailure::kNone;
    case ERROR_FILE_NOT_FOUND: return HostFailure::kNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return HostFailure::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING: return HostFailure::kAccessDenied;
    case kErrorDirectoryNotSupported: return HostFailure::kIsDirectory;
    case ERROR_TOO_MANY_OPEN_FILES: return HostFailure::kTooManyFiles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES: return HostFailure::kNoMemory;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded: return HostFailure::kNoSpace;
    case ERROR_FILE_TOO_LARGE: return HostFailure::kFileTooLarge;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return HostFailure::kBadName;
    case ERROR_INVALID_PARAMETER: return HostFailure::kInvalid;
    case ERROR_INVALID_HANDLE: return HostFailure::kBadHandle;
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT: return HostFailure::kNoDevice;
    case ERROR_NOT_READY: return HostFailure::kNotReady;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return HostFailure::kMediaError;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return HostFailure::kExists;
    case ERROR_IO_PENDING:
    case ERROR_NO_DATA: return HostFailure::kWouldBlock;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return HostFailure::kNotSupported;
    case ERROR_NOT_SAME_DEVICE: return HostFailure::kCrossDevice;
    default: return HostFailure::kIoError;
  }
}

}  // namespace

HostError Win32Error(uint32_t hostError) {
  return HostError{KindOf(hostError), static_cast<int>(hostError)};
}

// To be called straight after the call that failed, as a later Windows call may replace the
// thread's last error.
HostError LastWin32Error() {
  return Win32Error(GetLastError());
}

uint32_t HostTextCodePage() {
  // Zero means that the process has no console.
  const UINT codePage = GetConsoleOutputCP();
  return codePage != 0 ? codePage : GetOEMCP();
}

std::string Win32Message(uint32_t hostError) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree below gives it back. IGNORE_INSERTS leaves placeholders such as %1 as they
  // are, since no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, hostError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  // Line breaks become spaces first, so that the trimming below reaches the full stop before them:
  // "Access is denied.\r\n" ends as "Access is denied".
  for (wchar_t& c : words) {
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
  }
  while (!words.empty() && (words.back() == L' ' || words.back() == L'.')) words.pop_back();
  // The one code the host gives of its own, with Windows's words where the system (wine) has
  // none for it.
  if (words.empty() && hostError == kErrorDirectoryNotSupported) {
    return "An operation is not supported on a directory";
  }
  if (words.empty()) return "Windows error " + std::to_string(hostError);
  const UINT codePage = HostTextCodePage();
  // The first call only measures. Given an explicit length, it counts no terminating null, so the
  // string ends with the text's last byte.
  const int size = WideCharToMultiByte(codePage, 0, words.data(), static_cast<int>(words.size()),
                                       nullptr, 0, nullptr, nullptr);
  // Text that cannot be converted is told by its number, which needs no conversion.
  if (size <= 0) return "Windows error " + std::to_string(hostError);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, words.data(), static_cast<int>(words.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace quirefold
