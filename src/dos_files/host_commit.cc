/*
 * Puts written files on the disk at a commit: files still open for writing are flushed and synced
 * through their own descriptors, closed ones are reopened by path, and directories that gained
 * names come last. Functions ending in Errno return the raw host errno and leave the call's
 * failure record alone, so CommitAll can run them side by side and turn their results into DOS
 * errors afterwards, on its own thread. A failure does not stop the pass; the first one noted is
 * returned.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "dos_files/host_errors.h"
#include "dos_files/host_files_state.h"
#include "dos_files/host_linux_calls.h"
#include "dos_files/host_paths.h"
#include "dos_files/side_by_side.h"

namespace quirefold {

// Plain fsync skips the lock, so side-by-side syncs can overlap; a replacement set through
// SetSyncCall runs one call at a time.
int HostFiles::State::CallSync(int fd) const {
  if (syncCall == &fsync) return fsync(fd);
  const std::lock_guard<std::mutex> one(syncOrder);
  return syncCall(fd);
}

int HostFiles::State::SyncFileErrno(int fd) const {
  // EINVAL, as a pipe answers, and EROFS mean there is nothing to sync, so both count as success.
  if (CallSync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

int HostFiles::State::SyncFile(int fd) {
  const int hostError = SyncFileErrno(fd);
  return hostError == 0 ? 0 : DosError(hostError);
}

int HostFiles::State::SyncFileSystemErrno(const std::string& hostPath) {
  const Descriptor directory(
      open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.IsOpen()) return errno;
  return SyncFileSystem(directory.Get()) == 0 ? 0 : errno;
}

int HostFiles::State::SyncWrittenErrno(const Written& file) const {
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Descriptor named(open(file.hostPath.c_str(), O_RDONLY | kFlags));
  // A file we may write but not read still yields a descriptor good enough for syncing.
  if (!named.IsOpen() && errno == EACCES)
    named.Reset(open(file.hostPath.c_str(), O_WRONLY | kFlags));
  const int fd = named.Get();
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;  // removed: nothing to keep
  struct stat info;
  // Device and inode must both match, or syncing this descriptor would miss the data written; the
  // whole file system is synced instead.
  if (fd < 0 || fstat(fd, &info) != 0 || info.st_dev != file.device || info.st_ino != file.inode) {
    return SyncFileSystemErrno(file.hostPath);
  }
  return SyncFileErrno(fd);
}

int HostFiles::State::SyncDirectoryOf(const std::string& hostPath) {
  const Descriptor directory(
      open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.IsOpen()) return errno == ENOENT ? 0 : DosError(errno);
  return SyncFile(directory.Get());
}

void HostFiles::SetSyncCall(int (*call)(int fd)) {
  state_->syncCall = call != nullptr ? call : &fsync;
}

int HostFiles::CommitAll() {
  BeginHostCall();
  int first = 0;
  std::string firstName;  // of the file or directory that failed first
  auto note = [&first, &firstName](int error, const std::string& name) {
    if (error != 0 && first == 0) {
      first = error;
      firstName = name;
    }
  };
  for (State::OpenFile& file : state_->files) {
    const State::Mode mode = State::ModeOf(file);
    if (!file.fd.IsOpen() || (mode != State::Mode::kWrite && mode != State::Mode::kAppend))
      continue;
    int error = state_->Flush(file);
    if (error == 0) error = state_->SyncFile(file.fd.Get());
    note(error, file.name);
  }
  // The files first, side by side, so that the device's cache flushes they ask for are
  // shared; then the directories that got new names (pages go to one directory). The first
  // failure in that order is the one reported, as one after the other.
  std::vector<int> failures(state_->written.size(), 0);
  RunSideBySide(failures.size(), [&](std::size_t i) {
    // Each task writes only its own slot, so the vector needs no lock.
    if (!state_->written[i].synced) failures[i] = state_->SyncWrittenErrno(state_->written[i]);
  });
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // Descriptors ran short with several at once: this one again, alone.
    if (failures[i] == EMFILE || failures[i] == ENFILE) {
      failures[i] = state_->SyncWrittenErrno(state_->written[i]);
    }
    if (failures[i] != 0) note(DosError(failures[i]), state_->written[i].name);
  }
  const std::string* lastDirectory = nullptr;
  for (const State::Written& file : state_->written) {
    if (!file.created) continue;
    // Only neighbours are compared: created files in A, A, B, A sync A, B and A again.
    if (lastDirectory != nullptr && DirectoryOf(*lastDirectory) == DirectoryOf(file.hostPath))
      continue;
    note(state_->SyncDirectoryOf(file.hostPath), DirectoryOf(file.hostPath));
    lastDirectory = &file.hostPath;
  }
  // Emptied after failures too, so the next commit covers only files closed later.
  state_->written.clear();
  return state_->Noted(first, firstName);
}

}  // namespace quirefold
