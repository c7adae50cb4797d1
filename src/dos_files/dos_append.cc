#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"

namespace quirefold {

DosFailure DosFiles::State::StartAppend(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  HostFile& hostFile = *file.file;
  const HostError locked = hostFile.TryLock();
  if (locked.kind == HostFailure::kWouldBlock) return NotReadyYet();
  // A file system that takes no locks is appended to without one.
  if (locked.Failed() && locked.kind != HostFailure::kNotSupported) {
    return HostFailed(FileOperation::kAppend, locked);
  }
  append.locked = !locked.Failed();
  HostFileInfo info;
  if (HostError error = hostFile.Describe(info); error.Failed()) {
    return HostFailed(FileOperation::kAppend, error);
  }
  if (!NameLeadsTo(append.hostPath, info.identity)) return NotReadyYet();
  // Made by this run and still empty: another run may have locked it first, but left nothing.
  append.absentBefore = append.created && info.size == 0;
  append.originalLength = info.size;
  append.start = info.size;
  const auto window = static_cast<std::size_t>(std::min<uint64_t>(info.size, kAppendWindow));
  std::array<uint8_t, kAppendWindow> tail{};
  std::size_t got = 0;
  if (window > 0) {
    if (HostError error = hostFile.ReadAt(info.size - window, tail.data(), window, got);
        error.Failed()) {
      return HostFailed(FileOperation::kAppend, error);
    }
    if (got != window) return Refused(error_number::kDeviceIoError);  // it changed under the lock
  }
  if (const void* mark = std::memchr(tail.data(), kCtrlZ, got)) {
    const auto at = static_cast<std::size_t>(static_cast<const uint8_t*>(mark) - tail.data());
    append.start = info.size - window + at;
    std::copy(tail.begin() + static_cast<std::ptrdiff_t>(at),
              tail.begin() + static_cast<std::ptrdiff_t>(got), append.saved.begin());
  }
  return HostFailed(FileOperation::kAppend, hostFile.Seek(append.start));
}

bool DosFiles::State::NameLeadsTo(const HostPath& hostPath, const FileIdentity& identity) {
  HostFileInfo named;
  return !host.Stat(hostPath, named).Failed() && SameFile(named.identity, identity);
}

DosFailure DosFiles::State::PutBack(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (append.absentBefore) {
    append.absentBefore = false;
    append.touched = false;
    // The lock is still held, so a run waiting for it finds the name gone once it has the lock,
    // and opens again (StartAppend).
    if (!NameLeadsTo(append.hostPath, file.identity)) return {};
    if (HostError error = host.Unlink(append.hostPath); error.Failed()) {
      return HostFailed(FileOperation::kAppend, error);
    }
    return HostFailed(FileOperation::kCommit, host.SyncDirectory(host.Parent(append.hostPath)));
  }
  if (!append.touched) return {};
  HostFile& hostFile = *file.file;
  if (HostError error = hostFile.Truncate(append.originalLength); error.Failed()) {
    return HostFailed(FileOperation::kAppend, error);
  }
  const auto count = static_cast<std::size_t>(append.originalLength - append.start);
  if (count > 0) {
    if (HostError error =
            hostFile.WriteAt(append.start, std::span<const uint8_t>(append.saved.data(), count));
        error.Failed()) {
      return HostFailed(FileOperation::kAppend, error);
    }
  }
  if (HostError error = hostFile.Sync(); error.Failed()) {
    return HostFailed(FileOperation::kCommit, error);
  }
  append.touched = false;
  return {};
}

DosFailure DosFiles::State::EndAppend(OpenFile& file, bool keep) {
  DosFailure outcome;
  if (keep) {
    outcome = Flush(file);
    if (!outcome.Failed()) outcome = HostFailed(FileOperation::kCommit, file.file->Sync());
    // What could not be kept goes back as it was; should that fail too, it is the failure told,
    // since the file then holds neither.
    if (outcome.Failed()) {
      if (DosFailure putBack = PutBack(file); putBack.Failed()) outcome = putBack;
    }
  } else {
    file.end = 0;  // buffered text is dropped, not written
    outcome = PutBack(file);
  }
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (append.locked) file.file->Unlock();
  append.locked = false;
  if (outcome.Failed()) append.kept = false;  // no record of it for the commit
  return outcome;
}

int DosFiles::OpenAppend(std::string_view dosName, int& handle) {
  State& s = *state_;
  if (DosFailure failure = s.OpenForWriting(dosName, State::Mode::kAppend, handle);
      failure.Failed()) {
    return s.Noted(failure, dosName);
  }
  State::OpenFile& file = *s.Find(handle);
  if (DosFailure failure = s.StartAppend(file); failure.Failed()) {
    if (failure.dos == kNotReadyYet) {
      // Nothing was written and nothing is to be synced: the handle just goes.
      if (std::get<AppendingFile>(file.mode).locked) file.file->Unlock();
      file = State::OpenFile{};
      return kNotReadyYet;
    }
    s.Release(file, nullptr);
    return s.Noted(failure, dosName);
  }
  return 0;
}

int DosFiles::KeepAppended(int handle, bool keep) {
  State::OpenFile* file = state_->Find(handle);
  auto* appending = file != nullptr ? std::get_if<AppendingFile>(&file->mode) : nullptr;
  if (appending == nullptr) return error_number::kBadHandle;
  appending->kept = keep;
  return 0;
}

int DosFiles::PutBackAppend(int handle) {
  State::OpenFile* file = state_->Find(handle);
  auto* appending = file != nullptr ? std::get_if<AppendingFile>(&file->mode) : nullptr;
  if (appending == nullptr) return error_number::kBadHandle;
  appending->kept = false;
  std::string name;  // only a failure's
  const DosFailure outcome = state_->Release(*file, &name);
  return state_->Noted(outcome, name);
}

}  // namespace quirefold
