/*
 * Holds bytes in temporary files that have no lasting name, reads them back from any offset, and
 * appends stretches of them to files open for writing. A scratch file is made first, and its
 * handle is then what the append and the read take. Both flush before they touch the descriptors
 * directly, so that bytes still buffered are on the host by then. Most failures pass through Noted
 * with the name of the file they belong to; a wrong handle is returned as it is.
 */
#include <fcntl.h>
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

// Writes at the descriptor's current position, so both files must be flushed first. After a
// failure, the pieces already copied stay in `file` and have been counted by Wrote.
int HostFiles::State::Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file) {
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) appending->touched = true;
  bool copies = true;
  std::vector<uint8_t> bounce;
  while (count > 0) {
    // Taken afresh each round: the host call moves `in`, while `offset` advances only by what was
    // really copied, so a retry or a switch to copying by hand resumes at the right byte.
    auto in = static_cast<off_t>(offset);
    const auto piece = static_cast<std::size_t>(std::min(count, kCopyPiece));
    ssize_t moved = -1;
    if (copies) {
      moved = CopyFileRange(from.fd.Get(), &in, file.fd.Get(), piece);
      if (moved < 0 && errno == EINTR) continue;
      // EXDEV comes from two file systems, EBADF also from a target opened with O_APPEND; reading
      // and writing still work for these.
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
    // Without this the loop would never end, as `count` would stop falling.
    if (moved == 0) return error_number::kDeviceIoError;  // the scratch file came back short
    offset += static_cast<uint64_t>(moved);
    count -= static_cast<uint64_t>(moved);
    Wrote(file, static_cast<uint64_t>(moved));
  }
  return 0;
}

int HostFiles::State::MakeScratch(int& handle) {
  OpenFile file;
  file.mode.emplace<ScratchFile>();
  MakeRoom(false);
  // Nameless, readable by this run alone; where the host makes no nameless file, named for a
  // moment only.
  file.fd.Reset(OpenNamelessFile(currentDirectory));
  int error = errno;
  std::string where = currentDirectory;  // a scratch file is named by its directory
  for (const std::string& directory : {currentDirectory, std::string("/tmp")}) {
    if (file.fd.IsOpen()) break;
    where = directory;
    std::string pattern = JoinHost(directory, ".quirefold-XXXXXX");
    file.fd.Reset(mkostemp(pattern.data(), O_CLOEXEC));
    if (file.fd.IsOpen()) {
      // The open descriptor keeps the file alive until it is closed. mkostemp has put the real
      // name into `pattern`.
      unlink(pattern.c_str());
    } else {
      error = errno;
    }
  }
  if (!file.fd.IsOpen()) return Noted(DosError(error), where);
  file.name = where;
  handle = Add(std::move(file));
  return 0;
}

int HostFiles::CreateScratch(int& handle) {
  BeginHostCall();
  return state_->MakeScratch(handle);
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
  // What `file` has buffered comes before the scratch bytes, so it must be written first.
  if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  return state_->Noted(state_->Copy(*from, offset, count, *file), file->name);
}

// One pread, so `count` may be less than `capacity`; at or past the end it is 0 with no error. The
// position for later writes does not move.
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
