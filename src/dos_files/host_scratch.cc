#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/host_errors.h"
#include "dos_files/host_files_state.h"
#include "dos_files/host_linux_calls.h"
#include "dos_files/host_paths.h"

namespace quirefold {

namespace {

// The mode open(..., 0666) gives a file it creates: what the process's umask leaves of 0666.
mode_t CreatedFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int HostFiles::State::Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file) {
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) appending->touched = true;
  bool copies = true;
  std::vector<uint8_t> bounce;
  while (count > 0) {
    auto in = static_cast<off_t>(offset);
    const auto piece = static_cast<std::size_t>(std::min(count, kCopyPiece));
    ssize_t moved = -1;
    if (copies) {
      moved = CopyFileRange(from.fd.Get(), &in, file.fd.Get(), piece);
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                        errno == EOPNOTSUPP || errno == EBADF)) {
        copies = false;  // this pair of files is copied by hand
        continue;
      }
      if (moved < 0) return DosError(errno);
    } else {
      if (bounce.empty()) bounce.resize(std::min(piece, kBufferSize));
      do moved = pread(from.fd.Get(), bounce.data(), std::min(piece, bounce.size()), in);
      while (moved < 0 && errno == EINTR);
      if (moved < 0) return DosError(errno);
      if (int error = WriteAll(file.fd.Get(), bounce.data(), static_cast<std::size_t>(moved));
          error != 0) {
        return error;
      }
    }
    if (moved == 0) return error_number::kDeviceIoError;  // the scratch file came back short
    offset += static_cast<uint64_t>(moved);
    count -= static_cast<uint64_t>(moved);
    Wrote(file, static_cast<uint64_t>(moved));
  }
  return 0;
}

int HostFiles::State::MakeScratch(bool nameable, int& handle) {
  OpenFile file;
  ScratchFile& scratch = file.mode.emplace<ScratchFile>();
  MakeRoom(false);
  // Nameless, with the mode a created file gets, should it be given a name.
  file.fd.Reset(OpenNamelessFile(currentDirectory));
  int error = errno;
  std::string where = currentDirectory;  // a scratch file is named by its directory
  scratch.nameable = file.fd.IsOpen();
  for (const std::string& directory : {currentDirectory, std::string("/tmp")}) {
    if (file.fd.IsOpen()) break;
    where = directory;
    std::string pattern = JoinHost(directory, ".quirefold-XXXXXX");
    file.fd.Reset(mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.fd.IsOpen()) {
      error = errno;
    } else if (nameable && directory == currentDirectory &&
               fchmod(file.fd.Get(), CreatedFileMode()) == 0) {
      // No nameless file here: one that may become a file keeps its name until it does, with
      // the mode a file created here gets.
      scratch.nameable = true;
      scratch.hostPath = std::move(pattern);
    } else {
      unlink(pattern.c_str());
    }
  }
  if (!file.fd.IsOpen()) return Noted(DosError(error), where);
  struct stat info;
  if (scratch.nameable && stat(currentDirectory.c_str(), &info) == 0) {
    scratch.directoryDevice = info.st_dev;
    scratch.directoryInode = info.st_ino;
  } else {
    scratch.nameable = false;
  }
  file.name = where;
  handle = Add(std::move(file));
  return 0;
}

bool HostFiles::State::InDirectoryOf(const OpenFile& file, std::string_view dosName,
                                     std::string* hostPath) {
  const ScratchFile& scratch = std::get<ScratchFile>(file.mode);
  std::string path;
  std::string directoryPath;
  if (hostPath == nullptr) {
    if (ResolveDosDirectory(currentDirectory, dosName, true, directoryPath) != 0) return false;
  } else {
    bool isDirectory = false;
    if (ResolveDosName(currentDirectory, dosName, true, path, isDirectory) != 0 || isDirectory)
      return false;
    directoryPath = DirectoryOf(path);
  }
  struct stat directory;
  if (stat(directoryPath.c_str(), &directory) != 0 || directory.st_dev != scratch.directoryDevice ||
      directory.st_ino != scratch.directoryInode) {
    return false;
  }
  if (hostPath != nullptr) *hostPath = std::move(path);
  return true;
}

int HostFiles::CreateScratch(std::string_view nameToBe, int& handle) {
  BeginHostCall();
  const bool mayBecomeFile = !nameToBe.empty() && IdentifyFile(nameToBe).inode == 0;
  if (int error = state_->MakeScratch(mayBecomeFile, handle); error != 0) return error;
  if (!mayBecomeFile) return 0;
  State::OpenFile& file = *state_->Find(handle);
  auto& made = std::get<ScratchFile>(file.mode);
  if (made.nameable) made.forFile = state_->InDirectoryOf(file, nameToBe);
  return 0;
}

int HostFiles::AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  State::OpenFile* from = state_->Find(scratch);
  if (file == nullptr ||
      (State::ModeOf(*file) != State::Mode::kWrite &&
       State::ModeOf(*file) != State::Mode::kAppend) ||
      from == nullptr || State::ModeOf(*from) != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  if (int error = state_->Flush(*from); error != 0) {
    // The file-size limit met by the scratch file is the page's: those bytes were its.
    return state_->Noted(error, HostErrorOfCall() == EFBIG ? file->name : from->name);
  }
  if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  return state_->Noted(state_->Copy(*from, offset, count, *file), file->name);
}

bool HostFiles::NameScratch(int scratch, uint64_t length, std::string_view dosName, int& handle) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(scratch);
  auto* made = file != nullptr ? std::get_if<ScratchFile>(&file->mode) : nullptr;
  if (made == nullptr || !made->nameable) return false;
  const int fd = file->fd.Get();
  // Only into the directory it was made in: its owner, group and mode are then those a file
  // created there gets.
  std::string hostPath;
  if (!state_->InDirectoryOf(*file, dosName, &hostPath)) return false;
  state_->MakeRoom(true);
  if (state_->Flush(*file) != 0 || ftruncate(fd, static_cast<off_t>(length)) != 0) {
    return false;
  }
  // Locked before it has a name, so that another appender waits until it is on the disk.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return false;
  }
  // A second name, refused where a file of that name came meanwhile (or the host links none).
  const bool linked = made->hostPath.empty() ? LinkNamelessFile(fd, hostPath)
                                             : link(made->hostPath.c_str(), hostPath.c_str()) == 0;
  if (!linked) {
    flock(fd, LOCK_UN);
    return false;
  }
  // A named one's own name goes: the file has the one it was made for.
  if (!made->hostPath.empty()) unlink(made->hostPath.c_str());
  struct stat info;
  if (fstat(fd, &info) == 0) {
    file->device = info.st_dev;
    file->inode = info.st_ino;
  }
  lseek(fd, static_cast<off_t>(length), SEEK_SET);
  // From here it is the file, appended to as OpenAppend leaves it: created, and written from
  // its start, so that a failure puts it back as a new file is put back.
  file->mode = AppendingFile{.hostPath = std::move(hostPath),
                             .created = true,
                             .absentBefore = true,
                             .touched = true,
                             .originalLength = 0,
                             .start = 0};
  file->name = dosName;
  handle = scratch;
  return true;
}

int HostFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                      std::size_t& count) {
  BeginHostCall();
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  ssize_t got;
  do got = pread(file->fd.Get(), buffer, capacity, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  if (got < 0) return state_->Noted(DosError(errno), file->name);
  count = static_cast<std::size_t>(got);
  return 0;
}

}  // namespace quirefold
