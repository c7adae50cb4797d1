/*
 * Opens a host file for appending under a lock and can restore it afterwards. OpenAppend opens the
 * name, then StartAppend locks the file, finds the write position and saves the bytes from there
 * to the end. The AppendingFile record in the handle carries this to PutBack, reached from
 * PutBackAppend or from Release at close. The lock lasts as long as the descriptor, so restoring
 * has to come before closing.
 */
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "dos_files/dos_errors.h"
#include "dos_files/host_errors.h"
#include "dos_files/host_files_state.h"

namespace quirefold {

int HostFiles::State::StartAppend(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  const int fd = file.fd.Get();
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return kNotReadyYet;
    if (errno == EINVAL || errno == EOPNOTSUPP) break;  // a file that takes no locks
    return DosError(errno);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) return DosError(errno);
  // Checked only after locking, since the previous holder may have unlinked the file in Remove;
  // appending would then go to a file without a name.
  if (!NameLeadsTo(append.hostPath, info)) return kNotReadyYet;
  // Made by this run and still empty: another run may have locked it first, but left nothing.
  append.absentBefore = append.created && info.st_size == 0;
  append.originalLength = info.st_size;
  append.start = info.st_size;
  const off_t window = std::min<off_t>(info.st_size, kAppendWindow);
  std::array<uint8_t, kAppendWindow> tail{};
  const ssize_t got =
      window > 0 ? pread(fd, tail.data(), static_cast<std::size_t>(window), info.st_size - window)
                 : 0;
  if (got < 0) return DosError(errno);
  if (got != window) return error_number::kDeviceIoError;  // the file changed under the lock
  // The first Ctrl-Z in the window marks the start, and an earlier one further back goes unseen.
  // With 1000 bytes the window begins at 872; a mark at index 100 gives start 972 and 28 saved
  // bytes.
  if (const void* mark = std::memchr(tail.data(), kCtrlZ, static_cast<std::size_t>(got))) {
    const auto at = static_cast<const uint8_t*>(mark) - tail.data();
    append.start = info.st_size - window + at;
    std::copy(tail.begin() + at, tail.begin() + got, append.saved.begin());
  }
  // WriteAll writes at the descriptor's own offset, which pread left unmoved.
  if (lseek(fd, append.start, SEEK_SET) < 0) return DosError(errno);
  return 0;
}

bool HostFiles::State::NameLeadsTo(const std::string& hostPath, const struct stat& file) {
  struct stat named;
  return stat(hostPath.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

int HostFiles::State::Remove(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  // Cleared first, so that another PutBack on this entry does nothing, even if the unlink fails.
  append.absentBefore = false;
  append.touched = false;
  struct stat info;
  // A name that now leads to another file is left alone, and that counts as success.
  if (fstat(file.fd.Get(), &info) != 0 || !NameLeadsTo(append.hostPath, info)) return 0;
  if (unlink(append.hostPath.c_str()) != 0) return DosError(errno);
  return SyncDirectoryOf(append.hostPath);
}

int HostFiles::State::PutBack(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (append.absentBefore) return Remove(file);
  if (!append.touched) return 0;
  const int fd = file.fd.Get();
  int error = 0;
  if (ftruncate(fd, append.originalLength) != 0) error = DosError(errno);
  // Cutting removes only what lies past the old end; the bytes overwritten before it (28 in a file
  // of 1000 started at 972) must come from saved.
  const auto count = static_cast<std::size_t>(append.originalLength - append.start);
  if (error == 0 && count > 0) {
    const ssize_t put = pwrite(fd, append.saved.data(), count, append.start);
    if (put < 0) error = DosError(errno);
    // A short write leaves the old tail incomplete, so it is reported as a full disk.
    if (put >= 0 && static_cast<std::size_t>(put) != count) error = error_number::kDiskFull;
  }
  if (error == 0) error = SyncFile(fd);
  append.touched = false;
  return error;
}

int HostFiles::OpenAppend(std::string_view dosName, int& handle) {
  BeginHostCall();
  if (int error = state_->OpenForWriting(dosName, State::Mode::kAppend, handle); error != 0) {
    return state_->Noted(error, dosName);
  }
  State::OpenFile& file = *state_->Find(handle);
  if (int error = state_->StartAppend(file); error != 0) {
    if (error == kNotReadyYet) {
      // Nothing was written and nothing is to be synced: the handle just goes.
      file = State::OpenFile{};
      return kNotReadyYet;
    }
    state_->Release(file);
    return state_->Noted(error, dosName);
  }
  return 0;
}

int HostFiles::KeepAppended(int handle, bool keep) {
  State::OpenFile* file = state_->Find(handle);
  auto* appending = file != nullptr ? std::get_if<AppendingFile>(&file->mode) : nullptr;
  if (appending == nullptr) return error_number::kBadHandle;
  // Takes effect when Release closes the handle; until then the choice can be changed.
  appending->kept = keep;
  return 0;
}

int HostFiles::PutBackAppend(int handle) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kAppend) {
    return error_number::kBadHandle;
  }
  file->end = 0;  // buffered text is dropped, not written
  const int error = state_->PutBack(*file);
  // Taken out before the entry is cleared, because Noted still needs it.
  const std::string name = std::move(file->name);
  *file = State::OpenFile{};  // closed: the lock goes with it
  return state_->Noted(error, name);
}

}  // namespace quirefold
