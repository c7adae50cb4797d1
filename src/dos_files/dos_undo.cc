#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"
#include "dos_files/dos_paths.h"
#include "dos_files/undo_record.h"

namespace quirefold {

namespace {

// More than any record takes.
constexpr std::size_t kMostRecordBytes = 1024;

// The hash of the bytes just before `start` (kUndoHashedBytes, or fewer where the file has
// fewer); false when they cannot be read whole.
bool HashBefore(HostFile& file, uint64_t start, uint64_t& hash, HostError& error) {
  const auto count = static_cast<std::size_t>(std::min<uint64_t>(start, kUndoHashedBytes));
  std::vector<uint8_t> bytes(count);
  std::size_t got = 0;
  error = file.ReadAt(start - count, bytes.data(), count, got);
  if (error.Failed() || got != count) return false;
  hash = Fnv1a(bytes);
  return true;
}

// A record that a crash cut short while it was written: nothing of it reached the disk but its
// name, and perhaps its length, read as zero bytes. Its page was never changed under it, since
// the page's first byte changes only once the record is whole on the disk.
bool CutShortInItsWriting(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

DosFailure NotTheRecord() {
  return Refused(error_number::kPathFileAccessError,
                 "not the undo record of the page beside it: left as it is, and nothing appended");
}

}  // namespace

DosFailure DosFiles::State::WriteUndoRecord(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  const std::string recordName = UndoRecordName(file.name);
  // A failure to make the record is told as the record's: the page itself may be fine.
  auto recordFailed = [&recordName](DosFailure failure) {
    failure.file = recordName;
    return failure;
  };
  ResolvedName where;
  if (DosFailure failure = ResolveDosName(host, recordName, true, where); failure.Failed()) {
    return recordFailed(failure);
  }
  UndoRecord record;
  record.length = append.originalLength;
  record.start = append.start;
  HostFileInfo info;
  if (HostError error = file.file->Describe(info); error.Failed()) {
    return HostFailed(FileOperation::kAppend, error);
  }
  record.fileNumber = info.identity.inode;
  record.birthTime = info.birthTime;
  if (HostError error; !HashBefore(*file.file, append.start, record.hashBefore, error)) {
    return error.Failed() ? HostFailed(FileOperation::kAppend, error)
                          : Refused(error_number::kDeviceIoError);
  }
  record.window.assign(
      append.saved.begin(),
      append.saved.begin() + static_cast<std::ptrdiff_t>(append.originalLength - append.start));
  std::unique_ptr<HostFile> made;
  const HostError opened = host.Open(where.path, HostOpen::kCreateOwn, made);
  if (opened.kind == HostFailure::kExists) {
    // A killed run's (this run holds the lock): the file goes back from it, then is opened again.
    bool putBack = false;
    if (DosFailure failure = ApplyUndoRecord(*file.file, where.path, putBack); failure.Failed()) {
      return failure;
    }
    return NotReadyYet();
  }
  if (opened.Failed()) return recordFailed(HostFailed(FileOperation::kCreate, opened));
  const std::vector<uint8_t> bytes = EncodeUndoRecord(record);
  HostError error = made->WriteAt(0, bytes);
  if (!error.Failed()) error = made->Sync();
  const HostError closed = made->Close();
  if (!error.Failed()) error = closed;
  if (!error.Failed()) error = host.SyncDirectory(host.Parent(where.path));
  if (error.Failed()) {
    host.Unlink(where.path);
    return recordFailed(HostFailed(FileOperation::kCommit, error));
  }
  append.recordPath = std::move(where.path);
  return {};
}

DosFailure DosFiles::State::RemoveUndoRecord(OpenFile& file) {
  AppendingFile& append = std::get<AppendingFile>(file.mode);
  if (append.recordPath.empty()) return {};
  if (HostError error = host.Unlink(append.recordPath);
      error.Failed() && error.kind != HostFailure::kNotFound) {
    return HostFailed(FileOperation::kCommit, error);
  }
  if (HostError error = host.SyncDirectory(host.Parent(append.recordPath)); error.Failed()) {
    return HostFailed(FileOperation::kCommit, error);
  }
  append.recordPath.clear();
  return {};
}

DosFailure DosFiles::State::ApplyUndoRecord(HostFile& file, const HostPath& recordPath,
                                            bool& putBack) {
  putBack = false;
  std::unique_ptr<HostFile> opened;
  if (HostError error = host.Open(recordPath, HostOpen::kReadOwn, opened); error.Failed()) {
    return error.kind == HostFailure::kNotFound ? DosFailure{}
                                                : HostFailed(FileOperation::kOpen, error);
  }
  std::array<uint8_t, kMostRecordBytes> bytes{};
  std::size_t got = 0;
  const HostError read = opened->ReadAt(0, bytes.data(), bytes.size(), got);
  opened->Close();
  if (read.Failed()) return HostFailed(FileOperation::kRead, read);
  UndoRecord record;
  HostFileInfo info;
  if (!DecodeUndoRecord(std::span<const uint8_t>(bytes.data(), got), record)) {
    if (got == bytes.size() || !CutShortInItsWriting(std::span<const uint8_t>(bytes.data(), got))) {
      return NotTheRecord();
    }
    // Nothing to put back: it goes, so that the next append can make its own.
    if (HostError error = host.Unlink(recordPath);
        error.Failed() && error.kind != HostFailure::kNotFound) {
      return HostFailed(FileOperation::kCommit, error);
    }
    return HostFailed(FileOperation::kCommit, host.SyncDirectory(host.Parent(recordPath)));
  }
  if (HostError error = file.Describe(info); error.Failed()) {
    return HostFailed(FileOperation::kAppend, error);
  }
  uint64_t hash = 0;
  HostError error;
  if (record.fileNumber != info.identity.inode || record.birthTime != info.birthTime ||
      record.start > info.size || !HashBefore(file, record.start, hash, error) ||
      hash != record.hashBefore) {
    return error.Failed() ? HostFailed(FileOperation::kAppend, error) : NotTheRecord();
  }
  // The length, then the bytes, then on the disk: done twice, it gives the same file.
  error = file.Truncate(record.length);
  if (!error.Failed()) error = file.WriteAt(record.start, record.window);
  if (!error.Failed()) error = file.Sync();
  if (error.Failed()) return HostFailed(FileOperation::kAppend, error);
  if (error = host.Unlink(recordPath); error.Failed() && error.kind != HostFailure::kNotFound) {
    return HostFailed(FileOperation::kCommit, error);
  }
  putBack = true;
  return HostFailed(FileOperation::kCommit, host.SyncDirectory(host.Parent(recordPath)));
}

int DosFiles::RecoverAppend(std::string_view dosName, bool& putBack) {
  State& s = *state_;
  putBack = false;
  ResolvedName page;
  // Where the page cannot be, there is nothing to recover: the run fails where it writes.
  if (ResolveDosName(*host_, dosName, true, page).Failed() || page.isDirectory) return 0;
  host_->RemoveStaleUnnamed(host_->Parent(page.path), page.entry);
  const std::string recordName = UndoRecordName(dosName);
  ResolvedName record;
  if (ResolveDosName(*host_, recordName, false, record).Failed() || record.isDirectory) return 0;
  // A record is there: the page is being appended to by another run, or was by one killed.
  std::unique_ptr<HostFile> file;
  if (!page.found) return s.Noted(NotTheRecord(), recordName);
  if (HostError error = host_->Open(page.path, HostOpen::kReadWrite, file); error.Failed()) {
    return s.Noted(HostFailed(FileOperation::kCreate, error), dosName);
  }
  const HostError locked = file->TryLock();
  if (locked.kind == HostFailure::kWouldBlock) return kNotReadyYet;
  if (locked.Failed() && locked.kind != HostFailure::kNotSupported) {
    return s.Noted(HostFailed(FileOperation::kAppend, locked), dosName);
  }
  HostFileInfo info;
  DosFailure outcome;
  if (file->Describe(info).Failed() || !s.NameLeadsTo(page.path, info.identity)) {
    outcome = NotReadyYet();  // removed or replaced meanwhile: looked at again
  } else {
    outcome = s.ApplyUndoRecord(*file, record.path, putBack);
  }
  if (!locked.Failed()) file->Unlock();
  file->Close();
  if (outcome.dos == kNotReadyYet) return kNotReadyYet;
  return s.Noted(outcome, outcome.reason != nullptr ? recordName : std::string(dosName));
}

}  // namespace quirefold
