#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "dos_files/dos_errors.h"
#include "dos_files/win32_files.h"
#include "dos_files/win32_files_state.h"

namespace quirefold {

namespace {

// The appenders' lock is one byte far past any file's end: Windows's byte-range locks keep
// other handles from reading and writing the range, and the file's own bytes stay free for
// readers of the page while it grows.
constexpr DWORD kLockOffsetHigh = 0x40000000;

OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.OffsetHigh = kLockOffsetHigh;
  return place;
}

}  // namespace

int Win32Files::State::StartAppend(OpenFile& file) {
  Win32Appending& append = std::get<Win32Appending>(file.mode);
  const HANDLE handle = file.handle.Get();
  OVERLAPPED place = LockPlace();
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) {
    append.locked = true;
  } else {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return kNotReadyYet;
    // A file system that takes no locks: appended to without one.
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return errors.Dos(error);
  }
  // The run that held it may have removed it meanwhile: this handle's file is then no page.
  if (!SameFile(IdentityOfPath(append.hostPath), file.identity)) return kNotReadyYet;
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) == 0) return errors.Last();
  const auto length = static_cast<uint64_t>(size.QuadPart);
  // Made by this run and still empty: another run may have locked it first, but left nothing.
  append.absentBefore = append.created && length == 0;
  append.originalLength = length;
  append.start = length;
  const auto window = static_cast<DWORD>(std::min<uint64_t>(length, kWin32AppendWindow));
  std::array<uint8_t, kWin32AppendWindow> tail{};
  DWORD got = 0;
  if (window > 0) {
    if (!SeekTo(handle, length - window) ||
        ReadFile(handle, tail.data(), window, &got, nullptr) == 0) {
      return errors.Last();
    }
    if (got != window) return error_number::kDeviceIoError;  // the file changed under the lock
  }
  if (const void* mark = std::memchr(tail.data(), kWin32CtrlZ, got)) {
    const auto at = static_cast<const uint8_t*>(mark) - tail.data();
    append.start = length - window + static_cast<uint64_t>(at);
    std::copy(tail.begin() + at, tail.begin() + got, append.saved.begin());
  }
  if (!SeekTo(handle, append.start)) return errors.Last();
  return 0;
}

int Win32Files::State::PutBack(OpenFile& file) {
  Win32Appending& append = std::get<Win32Appending>(file.mode);
  const HANDLE handle = file.handle.Get();
  if (append.absentBefore) {
    append.absentBefore = false;
    append.touched = false;
    // Removed, by its name where that still leads to it, as its handle closes: the lock is held
    // until then.
    if (!SameFile(IdentityOfPath(append.hostPath), file.identity)) return 0;
    return DeleteFileW(append.hostPath.c_str()) != 0 ? 0 : errors.Last();
  }
  if (!append.touched) return 0;
  append.touched = false;
  if (!SeekTo(handle, append.originalLength) || SetEndOfFile(handle) == 0) return errors.Last();
  const auto count = static_cast<std::size_t>(append.originalLength - append.start);
  if (count > 0) {
    if (!SeekTo(handle, append.start)) return errors.Last();
    if (int error = WriteAllTo(handle, append.saved.data(), count, errors); error != 0)
      return error;
  }
  return SyncFile(handle);
}

void Win32Files::State::Unlock(OpenFile& file) {
  auto* append = std::get_if<Win32Appending>(&file.mode);
  if (append == nullptr || !append->locked) return;
  // Let go at once: a lock its handle's close leaves is freed when the system gets to it.
  OVERLAPPED place = LockPlace();
  UnlockFileEx(file.handle.Get(), 0, 1, 0, &place);
  append->locked = false;
}

int Win32Files::OpenAppend(std::string_view dosName, int& handle) {
  State& s = *state_;
  s.errors.Begin();
  int error = 0;
  // A page 68 that another run is removing refuses to be opened for a moment (its deletion is
  // pending until that run's handle closes): asked again a few times before it counts.
  constexpr int kTries = 20;
  for (int tries = 1;; ++tries) {
    error = s.OpenForWriting(dosName, State::Mode::kAppend, handle);
    if (error != error_number::kPermissionDenied || tries == kTries ||
        (s.errors.first != ERROR_ACCESS_DENIED && s.errors.first != ERROR_DELETE_PENDING)) {
      break;
    }
    s.errors.Begin();
    Sleep(5);
  }
  if (error != 0) return s.Noted(error, dosName);
  State::OpenFile& file = *s.Find(handle);
  if (error = s.StartAppend(file); error != 0) {
    if (error == kNotReadyYet) {
      // Nothing was written and nothing is to be synced: the handle just goes.
      State::Unlock(file);
      file = State::OpenFile{};
      return kNotReadyYet;
    }
    s.Release(file);
    return s.Noted(error, dosName);
  }
  return 0;
}

int Win32Files::KeepAppended(int handle, bool keep) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kAppend) {
    return error_number::kBadHandle;
  }
  std::get<Win32Appending>(file->mode).kept = keep;
  return 0;
}

int Win32Files::PutBackAppend(int handle) {
  State& s = *state_;
  s.errors.Begin();
  State::OpenFile* file = s.Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kAppend) {
    return error_number::kBadHandle;
  }
  file->end = 0;  // buffered text is dropped, not written
  const int error = s.PutBack(*file);
  State::Unlock(*file);
  const std::string name = std::move(file->name);
  *file = State::OpenFile{};  // closed: the lock went just before
  return s.Noted(error, name);
}

}  // namespace quirefold
