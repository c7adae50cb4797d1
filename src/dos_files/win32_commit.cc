#include <windows.h>

#include <string>

#include "dos_files/win32_files.h"
#include "dos_files/win32_files_state.h"

namespace quirefold {

int Win32Files::State::SyncFile(HANDLE handle) {
  if (FlushFileBuffers(handle) != 0) return 0;
  const DWORD error = GetLastError();
  // A handle that has nothing to flush (a device, a file of a read-only volume).
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE ||
      error == ERROR_ACCESS_DENIED) {
    return 0;
  }
  return errors.Dos(error);
}

int Win32Files::State::SyncWritten(const Written& file) {
  const Win32Handle named(CreateFileW(file.hostPath.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!named.IsOpen()) {
    const DWORD error = GetLastError();
    // Removed, or made read-only, since: nothing of it is this run's to keep.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_ACCESS_DENIED) {
      return 0;
    }
    return errors.Dos(error);
  }
  // Renamed, and another file took its name: the file written cannot be reached to flush it.
  if (!SameFile(IdentityOfHandle(named.Get()), file.identity)) return 0;
  return SyncFile(named.Get());
}

int Win32Files::CommitAll() {
  State& s = *state_;
  s.errors.Begin();
  int first = 0;
  std::string firstName;
  auto note = [&first, &firstName](int error, const std::string& name) {
    if (error != 0 && first == 0) {
      first = error;
      firstName = name;
    }
  };
  for (State::OpenFile& file : s.files) {
    const State::Mode mode = State::ModeOf(file);
    if (!file.inUse || (mode != State::Mode::kWrite && mode != State::Mode::kAppend)) continue;
    int error = s.Flush(file);
    if (error == 0) error = s.SyncFile(file.handle.Get());
    note(error, file.name);
  }
  for (const State::Written& file : s.written) note(s.SyncWritten(file), file.name);
  s.written.clear();
  return s.Noted(first, firstName);
}

}  // namespace quirefold
