#include <optional>
#include <string>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"

namespace quirefold {

HostError DosFiles::State::SyncWritten(const Written& file) const {
  std::unique_ptr<HostFile> named;
  const HostError opened = host.Open(file.hostPath, HostOpen::kSyncAgain, named);
  // Removed since: nothing of it is this run's to keep.
  if (opened.kind == HostFailure::kNotFound || opened.kind == HostFailure::kPathNotFound) {
    return {};
  }
  HostFileInfo info;
  if (opened.Failed() || named->Describe(info).Failed() ||
      !SameFile(info.identity, file.identity)) {
    return host.SyncFileSystem(file.hostPath);
  }
  return named->Sync();
}

int DosFiles::CommitAll() {
  State& s = *state_;
  DosFailure first;
  std::string firstName;  // of the file or directory that failed first
  auto note = [&first, &firstName](const DosFailure& failure, const std::string& name) {
    if (failure.Failed() && !first.Failed()) {
      first = failure;
      firstName = name;
    }
  };
  for (State::OpenFile& file : s.files) {
    if (!file.IsOpen() || !State::IsWritten(file)) continue;
    DosFailure failure = s.Flush(file);
    if (!failure.Failed()) failure = HostFailed(FileOperation::kCommit, file.file->Sync());
    note(failure, file.name);
  }
  // The files first, side by side, so that the device's cache flushes they ask for are
  // shared; then the directories that got new names (pages go to one directory). The first
  // failure in that order is the one reported, as one after the other.
  std::vector<HostError> failures(s.written.size());
  s.host.SideBySide(failures.size(), [&](std::size_t i) {
    if (!s.written[i].synced) failures[i] = s.SyncWritten(s.written[i]);
  });
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // Handles ran short with several at once: this one again, alone.
    if (failures[i].kind == HostFailure::kTooManyFiles) failures[i] = s.SyncWritten(s.written[i]);
    note(HostFailed(FileOperation::kCommit, failures[i]), s.written[i].name);
  }
  std::optional<HostPath> lastDirectory;
  for (const State::Written& file : s.written) {
    if (!file.created) continue;
    HostPath directory = s.host.Parent(file.hostPath);
    if (lastDirectory == directory) continue;
    note(HostFailed(FileOperation::kCommit, s.host.SyncDirectory(directory)), directory);
    lastDirectory = std::move(directory);
  }
  s.written.clear();
  return s.Noted(first, firstName);
}

}  // namespace quirefold
