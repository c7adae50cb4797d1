#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "dos_files/dos_errors.h"
#include "dos_files/host_errors.h"
#include "dos_files/host_files_state.h"

namespace quirefold {

int HostFiles::State::StartAppend(OpenFile& file) {
  while (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return kNotReadyYet;
    if (errno == EINVAL || errno == EOPNOTSUPP) break;  // a file that takes no locks
    return DosError(errno);
  }
  struct stat info;
  if (fstat(file.fd, &info) != 0) return DosError(errno);
  if (!NameLeadsTo(file.hostPath, info)) return kNotReadyYet;
  // Made by this run and still empty: another run may have locked it first, but left nothing.
  file.absentBefore = file.created && info.st_size == 0;
  file.originalLength = info.st_size;
  file.start = info.st_size;
  const off_t window = std::min<off_t>(info.st_size, kAppendWindow);
  std::array<uint8_t, kAppendWindow> tail{};
  const ssize_t got = window > 0 ? pread(file.fd, tail.data(), static_cast<std::size_t>(window),
                                         info.st_size - window)
                                 : 0;
  if (got < 0) return DosError(errno);
  if (got != window) return error_number::kDeviceIoError;  // the file changed under the lock
  if (const void* mark = std::memchr(tail.data(), kCtrlZ, static_cast<std::size_t>(got))) {
    const auto at = static_cast<const uint8_t*>(mark) - tail.data();
    file.start = info.st_size - window + at;
    std::copy(tail.begin() + at, tail.begin() + got, file.saved.begin());
  }
  if (lseek(file.fd, file.start, SEEK_SET) < 0) return DosError(errno);
  return 0;
}

bool HostFiles::State::NameLeadsTo(const std::string& hostPath, const struct stat& file) {
  struct stat named;
  return stat(hostPath.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

int HostFiles::State::Remove(OpenFile& file) {
  file.absentBefore = false;
  file.touched = false;
  struct stat info;
  if (fstat(file.fd, &info) != 0 || !NameLeadsTo(file.hostPath, info)) return 0;
  if (unlink(file.hostPath.c_str()) != 0) return DosError(errno);
  return SyncDirectoryOf(file.hostPath);
}

int HostFiles::State::PutBack(OpenFile& file) {
  if (file.absentBefore) return Remove(file);
  if (!file.touched) return 0;
  int error = 0;
  if (ftruncate(file.fd, file.originalLength) != 0) error = DosError(errno);
  const auto count = static_cast<std::size_t>(file.originalLength - file.start);
  if (error == 0 && count > 0) {
    const ssize_t put = pwrite(file.fd, file.saved.data(), count, file.start);
    if (put < 0) error = DosError(errno);
    if (put >= 0 && static_cast<std::size_t>(put) != count) error = error_number::kDiskFull;
  }
  if (error == 0) error = SyncFile(file.fd);
  file.touched = false;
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
      close(file.fd);
      file = State::OpenFile{};
      return kNotReadyYet;
    }
    state_->Release(file);
    return state_->Noted(error, dosName);
  }
  return 0;
}

int HostFiles::AbandonAppends() {
  int first = 0;
  for (State::OpenFile& file : state_->files) {
    if (file.fd < 0 || file.mode != State::Mode::kAppend) continue;
    file.end = 0;  // buffered text is dropped, not written
    if (int error = state_->PutBack(file); error != 0 && first == 0) first = error;
    close(file.fd);  // the lock goes with it
    file = State::OpenFile{};
  }
  return first;
}

}  // namespace quirefold
