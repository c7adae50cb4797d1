#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"
#include "dos_files/dos_paths.h"

namespace quirefold {

DosFailure DosFiles::State::OpenForAppending(std::string_view dosName, bool existingOnly,
                                             int& handle) {
  ResolvedName target;
  bool existed = false;
  OpenFile file;
  if (DosFailure failure = FindWriteTarget(dosName, target, existed, file); failure.Failed()) {
    return failure;
  }
  AppendingFile append;
  append.hostPath = target.path;
  append.entry = target.entry;
  HostError opened;
  if (existed) {
    opened = host.Open(target.path, HostOpen::kReadWrite, file.file);
    // Removed since it was looked up (a run putting back a page it made): opened again.
    if (opened.kind == HostFailure::kNotFound) return NotReadyYet();
  } else if (existingOnly) {
    return HostFailed(FileOperation::kOpen, host.ErrorFor(RuleFinding::kNoSuchFile));
  } else {
    append.unnamed = true;
    opened = host.MakeUnnamed(host.Parent(target.path), target.entry, file.file, append.temporary);
  }
  if (DosFailure failure = Described(file, opened); failure.Failed()) return failure;
  file.mode = std::move(append);
  handle = Add(std::move(file));
  OpenFile& added = *Find(handle);
  if (existed) {
    DosFailure failure = StartAppend(added);
    if (!failure.Failed()) failure = WriteUndoRecord(added);
    if (failure.Failed()) {
      // Nothing was written: the handle just goes, its lock with it.
      AppendingFile& opening = std::get<AppendingFile>(added.mode);
      if (opening.locked) added.file->Unlock();
      added = OpenFile{};
      return failure;
    }
  }
  return {};
}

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
  if (append.unnamed) {
    append.touched = false;
    // A nameless file goes with its handle; a temporary goes by its name.
    if (!append.temporary.empty()) host.Unlink(append.temporary);
    append.temporary.clear();
    return {};
  }
  if (append.touched) {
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
  }
  // Only once the file is as it was does its record go: until then it puts the file back.
  return RemoveUndoRecord(file);
}

DosFailure DosFiles::State::KeepNamed(OpenFile& file) {
  DosFailure outcome = Flush(file);
  if (!outcome.Failed()) outcome = HostFailed(FileOperation::kCommit, file.file->Sync());
  if (!outcome.Failed()) outcome = RemoveUndoRecord(file);
  // What could not be kept goes back as it was; should that fail too, it is the failure told,
  // since the file then holds neither.
  if (outcome.Failed()) {
    if (DosFailure putBack = PutBack(file); putBack.Failed()) outcome = putBack;
  }
  return outcome;
}

DosFailure DosFiles::State::AppendToNamed(OpenFile& file) {
  int other = -1;
  DosFailure outcome = OpenForAppending(file.name, true, other);
  if (outcome.dos == kNotReadyYet) return outcome;
  if (outcome.host.kind == HostFailure::kNotFound) return NotReadyYet();  // gone again
  if (outcome.Failed()) return outcome;
  OpenFile& existing = *Find(other);
  HostFileInfo made;
  outcome = HostFailed(FileOperation::kRead, file.file->Describe(made));
  if (!outcome.Failed()) outcome = Copy(file, 0, made.size, existing);
  if (!outcome.Failed()) {
    outcome = KeepNamed(existing);
  } else if (DosFailure putBack = PutBack(existing); putBack.Failed()) {
    outcome = putBack;
  }
  if (std::get<AppendingFile>(existing.mode).locked) existing.file->Unlock();
  existing.file->Close();
  existing = OpenFile{};
  return outcome;
}

DosFailure DosFiles::State::Keep(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (!append.unnamed) return KeepNamed(file);
  DosFailure outcome = Flush(file);
  if (!outcome.Failed()) outcome = HostFailed(FileOperation::kCommit, file.file->Sync());
  if (!outcome.Failed()) {
    const HostError named = host.GiveName(*file.file, append.temporary, append.hostPath);
    if (named.kind == HostFailure::kExists) {
      // Another run made the file meanwhile: this text goes after that file's, as to any
      // existing file, under its lock.
      outcome = AppendToNamed(file);
      if (outcome.dos == kNotReadyYet) return outcome;
    } else if (outcome = HostFailed(FileOperation::kCreate, named); !outcome.Failed()) {
      append.unnamed = false;
      append.temporary.clear();
      outcome =
          HostFailed(FileOperation::kCommit, host.SyncDirectory(host.Parent(append.hostPath)));
      // A name that may not last is taken back: the file is as absent as before.
      if (outcome.Failed() && NameLeadsTo(append.hostPath, file.identity)) {
        host.Unlink(append.hostPath);
      }
      return outcome;
    }
  }
  // The unnamed file goes, kept in another's or not at all.
  if (DosFailure putBack = PutBack(file); putBack.Failed() && !outcome.Failed()) outcome = putBack;
  return outcome;
}

DosFailure DosFiles::State::EndAppend(OpenFile& file, bool keep) {
  DosFailure outcome;
  if (keep) {
    outcome = Keep(file);
    // No wait here: the name another run holds is refused.
    if (outcome.dos == kNotReadyYet) {
      PutBack(file);
      outcome = Refused(error_number::kPermissionDenied, "another run appends to it");
    }
  } else {
    file.end = 0;  // buffered text is dropped, not written
    outcome = PutBack(file);
  }
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (append.locked) file.file->Unlock();
  append.locked = false;
  return outcome;
}

int DosFiles::OpenAppend(std::string_view dosName, int& handle) {
  const DosFailure outcome = state_->OpenForAppending(dosName, false, handle);
  return outcome.dos == kNotReadyYet ? kNotReadyYet : state_->Noted(outcome, dosName);
}

int DosFiles::KeepAppended(int handle, bool keep) {
  State::OpenFile* file = state_->Find(handle);
  auto* appending = file != nullptr ? std::get_if<AppendingFile>(&file->mode) : nullptr;
  if (appending == nullptr) return error_number::kBadHandle;
  appending->kept = keep;
  return 0;
}

int DosFiles::CommitAppend(int handle) {
  State& s = *state_;
  State::OpenFile* file = s.Find(handle);
  auto* appending = file != nullptr ? std::get_if<AppendingFile>(&file->mode) : nullptr;
  if (appending == nullptr) return error_number::kBadHandle;
  DosFailure outcome = s.Keep(*file);
  if (outcome.dos == kNotReadyYet) return kNotReadyYet;
  const std::string name = file->name;
  // Kept or put back: either way nothing is left to do at its close.
  appending->kept = false;
  appending->touched = false;
  appending->recordPath.clear();
  appending->unnamed = false;
  const DosFailure closed = s.Release(*file, nullptr);
  if (!outcome.Failed()) outcome = closed;
  return s.Noted(outcome, name);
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
