/*
 * Keeps the table of open files behind DOS handles: it opens sources and write targets through a
 * FileHost, moves their bytes through a buffer held per file, and closes them. A handle is a
 * slot's index in the state's `files` plus kFirstHandle; Find turns it back into a record and
 * Release empties the slot for reuse. Opening resolves the DOS name, makes room in the tables,
 * opens the host file, checks what it is and last calls Add. The identities kept in the table bar
 * a write target that is being read as a source. Failures pass through Noted, which remembers them
 * for LastFailure.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"
#include "dos_files/dos_paths.h"

namespace quirefold {

namespace {

DosFailure IsADirectory(FileHost& host, FileOperation operation) {
  return HostFailed(operation, host.ErrorFor(RuleFinding::kIsADirectory));
}

// What a source just opened is, for reading it: no directory, and a disk file only where it is
// known which file it is (every way the host has of telling failed otherwise), for no page may
// be written over it.
DosFailure DescribeSource(FileHost& host, HostFile& file, HostFileInfo& info) {
  if (HostError error = file.Describe(info); error.Failed()) {
    return HostFailed(FileOperation::kOpen, error);
  }
  // DOS opens no directory as a file.
  if (info.kind == HostFileKind::kDirectory) return IsADirectory(host, FileOperation::kOpen);
  // An inode of 0 stands for an identity the host could not give. Other kinds of file pass without
  // one, as the test is for regular files.
  if (info.kind == HostFileKind::kRegular && info.identity.inode == 0) {
    return Refused(error_number::kPathFileAccessError,
                   "cannot tell which file it is, so a page could overwrite it");
  }
  return {};
}

}  // namespace

// Records a failure for LastFailure and hands back its DOS code, so a caller can return the result
// directly. A code of 0 or below leaves the earlier record alone. A file name carried by the
// outcome wins over `name`.
int DosFiles::State::Noted(const DosFailure& outcome, std::string_view name) {
  if (outcome.dos > 0) {
    lastFailure = FileFailure{.name = outcome.file.empty() ? std::string(name) : outcome.file,
                              .hostError = outcome.host.code,
                              .reason = outcome.reason != nullptr ? outcome.reason : "",
                              .hostMessage = outcome.host.code != 0 ? host.Words(outcome.host) : "",
                              .fileSizeLimit = outcome.host.kind == HostFailure::kFileTooLarge};
  }
  return outcome.dos;
}

// Gives the file its buffer on first need, taking the spare that Release kept before allocating a
// new one. The bytes start uninitialised, so `begin` and `end` alone tell which part holds data.
uint8_t* DosFiles::State::BufferOf(OpenFile& file) {
  if (!file.buffer) {
    file.buffer = spareBuffer ? std::move(spareBuffer)
                              : std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  }
  return file.buffer.get();
}

DosFailure DosFiles::State::ReadSome(OpenFile& file, uint8_t* into, std::size_t capacity,
                                     std::size_t& count) {
  count = 0;
  const HostError error = file.file->Read(into, capacity, count);
  if (error.kind == HostFailure::kWouldBlock) return NotReadyYet();
  return HostFailed(FileOperation::kRead, error);
}

// Called before a host file is opened, so that Add, and the record Release makes of a file opened
// for writing, need no allocation once it is open. Reserving may move the records in `files`, so a
// pointer from Find must not be kept across this call.
void DosFiles::State::MakeRoom(bool forWriting) {
  if (files.size() == files.capacity()) files.reserve(files.size() + 8);
  if (forWriting) {
    // A written file still open may add a record to `written` when it closes, and the file about
    // to open adds one more. With 4 records and 2 such files open, 4 + 2 + 1 = 7 are needed; a
    // capacity of 6 then grows to 9.
    const auto open = static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [](const OpenFile& f) { return f.IsOpen() && IsWritten(f); }));
    // Growing by half at least: a run's pages would otherwise move the records at every page.
    const std::size_t needed = written.size() + open + 1;
    if (written.capacity() < needed) written.reserve(std::max(needed, written.capacity() * 3 / 2));
  }
}

// Gives null for a number below kFirstHandle, past the table or of a closed slot. The pointer
// holds until `files` grows.
DosFiles::State::OpenFile* DosFiles::State::Find(int handle) {
  if (handle < kFirstHandle) return nullptr;
  const auto index = static_cast<std::size_t>(handle - kFirstHandle);
  if (index >= files.size() || !files[index].IsOpen()) return nullptr;
  return &files[index];
}

// Takes the lowest closed slot before growing the table, so handle numbers are reused: with slots
// 0 and 2 open and 1 closed, the new file gets kFirstHandle + 1.
int DosFiles::State::Add(OpenFile file) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].IsOpen()) {
      files[i] = std::move(file);
      return static_cast<int>(i) + kFirstHandle;
    }
  }
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1 + kFirstHandle;
}

// Compares identities rather than names, so a source reached by another spelling or path is still
// recognised.
bool DosFiles::State::OpenForReading(const FileIdentity& identity) const {
  return std::any_of(files.begin(), files.end(), [&](const OpenFile& file) {
    return file.IsOpen() && ModeOf(file) == Mode::kRead && SameFile(file.identity, identity);
  });
}

DosFailure DosFiles::State::OpenSource(std::string_view dosName, OpenFile& file) {
  ResolvedName source;
  if (DosFailure failure = ResolveDosName(host, dosName, false, source); failure.Failed()) {
    return failure;
  }
  if (source.isDirectory) return IsADirectory(host, FileOperation::kOpen);
  MakeRoom(false);
  if (HostError error = host.Open(source.path, HostOpen::kReadSource, file.file); error.Failed()) {
    return HostFailed(FileOperation::kOpen, error);
  }
  HostFileInfo info;
  if (DosFailure failure = DescribeSource(host, *file.file, info); failure.Failed()) {
    file.file.reset();
    return failure;
  }
  file.name = dosName;
  file.identity = info.identity;
  file.mode = ReadingFile{.console = info.console};
  return {};
}

DosFailure DosFiles::State::NotRegularFile() {
  return Refused(error_number::kPathFileAccessError, "not a regular file");
}

// Makes the checks that must come before the open, because kWriteTruncate empties an existing
// file: a source still being read has to be refused while its content is intact.
DosFailure DosFiles::State::FindWriteTarget(std::string_view dosName, ResolvedName& target,
                                            bool& existed, OpenFile& file) {
  if (DosFailure failure = ResolveDosName(host, dosName, true, target); failure.Failed()) {
    return failure;
  }
  if (target.isDirectory) return Refused(error_number::kBadFileName);
  // A name the lookup did not find is made new: no file of it to look at.
  HostFileInfo info;
  // A name that was found but cannot be examined counts as not existing, so the checks that need
  // `info` are skipped.
  existed = target.found && !host.Stat(target.path, info).Failed();
  if (existed && info.kind == HostFileKind::kDirectory) {
    return IsADirectory(host, FileOperation::kCreate);
  }
  if (existed && info.kind != HostFileKind::kRegular) return NotRegularFile();
  if (existed && OpenForReading(info.identity)) return Refused(error_number::kFileAlreadyOpen);
  file.name = NameAsStored(host, dosName, target);
  MakeRoom(true);
  return {};
}

// Looks at the opened file rather than its name, since the name may have come to mean something
// else after FindWriteTarget looked. The identity stored here is the one Release puts into
// `written`.
DosFailure DosFiles::State::Described(OpenFile& file, HostError opened) {
  // No device behind the name, or a FIFO without a reader: no regular file either.
  if (opened.kind == HostFailure::kNoDevice) return NotRegularFile();
  if (opened.Failed()) return HostFailed(FileOperation::kCreate, opened);
  HostFileInfo info;
  if (HostError error = file.file->Describe(info); error.Failed()) {
    return HostFailed(FileOperation::kCreate, error);
  }
  if (info.kind != HostFileKind::kRegular) return NotRegularFile();
  file.identity = info.identity;
  return {};
}

// A failure at any step leaves `handle` as it was, and the local record is destroyed with any host
// file in it. The file enters the table last.
DosFailure DosFiles::State::OpenForWriting(std::string_view dosName, int& handle) {
  ResolvedName target;
  bool existed = false;
  OpenFile file;
  if (DosFailure failure = FindWriteTarget(dosName, target, existed, file); failure.Failed()) {
    return failure;
  }
  const HostError opened = host.Open(target.path, HostOpen::kWriteTruncate, file.file);
  if (DosFailure failure = Described(file, opened); failure.Failed()) return failure;
  // `created` rests on what FindWriteTarget saw, as the file exists either way once it has been
  // opened.
  file.mode = WritingFile{.hostPath = std::move(target.path), .created = !existed};
  handle = Add(std::move(file));
  return {};
}

// Sends the first `end` bytes of the buffer to the host. Files open for reading are passed over
// because there the buffer holds bytes read ahead, not bytes to write.
DosFailure DosFiles::State::Flush(OpenFile& file) {
  if (ModeOf(file) == Mode::kRead || file.end == 0) return {};
  if (ModeOf(file) == Mode::kScratch) return FlushScratch(file);
  const std::size_t count = file.end;
  file.end = 0;  // what fails to be written is not offered again
  return Put(file, std::span<const uint8_t>(file.buffer.get(), count));
}

DosFailure DosFiles::State::Put(OpenFile& file, std::span<const uint8_t> data,
                                std::span<const uint8_t> then) {
  // Set before the write, because a write that fails may already have changed the file.
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) appending->touched = true;
  const std::array<std::span<const uint8_t>, 2> pieces = {data, then};
  if (HostError error = file.file->WriteGathered(pieces); error.Failed()) {
    return HostFailed(FileOperation::kWrite, error);
  }
  Wrote(file, data.size() + then.size());
  return {};
}

// Starts writeback whenever kWritebackStep bytes have gathered since the last start. The count
// restarts at 0; bytes beyond the step are not carried over.
void DosFiles::State::Wrote(OpenFile& file, uint64_t count) {
  if (ModeOf(file) == Mode::kScratch) return;
  if ((file.sinceWriteback += count) >= kWritebackStep) {
    file.file->StartWriteback();
    file.sinceWriteback = 0;
  }
}

// Goes on to the close and the emptied slot even after a failure, so the handle is gone once this
// returns. `writing` and `appending` point into file.mode and hold until the record is reset at
// the end.
DosFailure DosFiles::State::Release(OpenFile& file, std::string* failedName) {
  DosFailure outcome;
  WritingFile* writing = std::get_if<WritingFile>(&file.mode);
  AppendingFile* appending = std::get_if<AppendingFile>(&file.mode);
  if (appending != nullptr) {
    outcome = EndAppend(file, appending->kept);
  } else if (writing != nullptr) {
    outcome = Flush(file);
    file.file->StartWriteback();
  } else if (ModeOf(file) == Mode::kScratch) {
    file.end = 0;  // nothing reads a scratch file again
  }
  // What a source or a scratch file held is wanted no more: only a file written can lose text
  // to a failed close.
  if (file.file) {
    const HostError closed = file.file->Close();
    // A failed close counts when nothing failed before it, so it does not replace the error of a
    // flush.
    if (!outcome.Failed() && IsWritten(file)) outcome = HostFailed(FileOperation::kClose, closed);
  }
  // Copied here, before the name is moved into `written` below.
  if (outcome.Failed() && failedName != nullptr) *failedName = file.name;
  if (writing != nullptr) {
    // Recorded even when the flush or the close failed, since opening alone already created or
    // emptied the file.
    written.push_back(Written{std::move(file.name), std::move(writing->hostPath), file.identity,
                              false, writing->created});
  }
  // One buffer is kept for the next file that needs it. With a spare already at hand, this file's
  // buffer is freed by the reset below.
  if (!spareBuffer) spareBuffer = std::move(file.buffer);
  file = OpenFile{};
  return outcome;
}

// The state is built on the host that host_ owns, so host_ must be initialised first.
DosFiles::DosFiles(std::unique_ptr<FileHost> host)
    : host_(std::move(host)), state_(std::make_unique<State>(*host_)) {}

// Files still open are flushed and closed as by Close, but their failures are dropped. A caller
// who needs to know of them calls CloseAll first.
DosFiles::~DosFiles() {
  for (State::OpenFile& file : state_->files) {
    if (file.IsOpen()) state_->Release(file, nullptr);
  }
}

int DosFiles::OpenRead(std::string_view dosName, uint8_t, int& handle) {
  State::OpenFile file;
  if (DosFailure failure = state_->OpenSource(dosName, file); failure.Failed()) {
    return state_->Noted(failure, dosName);
  }
  handle = state_->Add(std::move(file));
  return 0;
}

// Probes without taking a handle or touching LastFailure, so a false answer comes without a
// reason.
bool DosFiles::CanOpenRead(std::string_view dosName, uint8_t) {
  ResolvedName source;
  return !ResolveDosName(*host_, dosName, false, source).Failed() && !source.isDirectory &&
         !host_->ProbeRead(source.path).Failed();
}

int DosFiles::OpenStandardInput(int& handle) {
  State::OpenFile file;
  state_->MakeRoom(false);
  if (HostError error = host_->OpenStandardInput(file.file); error.Failed()) {
    return state_->Noted(HostFailed(FileOperation::kOpen, error), "-");
  }
  HostFileInfo info;
  if (DosFailure failure = DescribeSource(*host_, *file.file, info); failure.Failed()) {
    return state_->Noted(failure, "-");
  }
  file.name = "-";
  // A redirected file is the source as much as one opened by name: no page may overwrite it.
  file.identity = info.identity;
  file.mode = ReadingFile{.console = info.console};
  handle = state_->Add(std::move(file));
  return 0;
}

int DosFiles::Create(std::string_view dosName, int& handle) {
  return state_->Noted(state_->OpenForWriting(dosName, handle), dosName);
}

// May give fewer bytes than asked for in the middle of a file, so a count below `capacity` does
// not mean its end.
int DosFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) {
    return error_number::kBadHandle;
  }
  if (file->begin == file->end && capacity < kBufferSize) {
    // Small requests are served from a read-ahead buffer, never one host call per byte.
    std::size_t got = 0;
    if (DosFailure failure = state_->ReadSome(*file, state_->BufferOf(*file), kBufferSize, got);
        failure.Failed()) {
      return state_->Noted(failure, file->name);
    }
    file->begin = 0;
    file->end = got;
  }
  // Bytes read ahead go out before the host is asked for more, which keeps them in order. With 10
  // left and 100 asked for, the count is 10 and the next call reads on.
  if (file->begin < file->end) {
    count = std::min(capacity, file->end - file->begin);
    std::memcpy(buffer, file->buffer.get() + file->begin, count);
    file->begin += count;
    return 0;
  }
  // With the buffer empty, a request of kBufferSize or more goes straight into the caller's
  // memory, without a copy.
  return state_->Noted(state_->ReadSome(*file, buffer, capacity, count), file->name);
}

// A handle of -1 waits on the wake-ups alone; any other that is not open for reading gives false
// at once. Wake-ups past the first kMostWakeUps are left out.
bool DosFiles::WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) {
  HostFile* waited = nullptr;
  if (handle != -1) {
    State::OpenFile* file = state_->Find(handle);
    if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) return false;
    waited = file->file.get();
  }
  return host_->WaitReadable(waited, wakeUps.first(std::min(wakeUps.size(), kMostWakeUps)),
                             milliseconds);
}

// Short writes collect in the buffer, and a long one goes past it once the waiting bytes are sent,
// or along with them. Success may thus leave bytes buffered, whose failure shows in a later Write
// or in Close.
int DosFiles::Write(int handle, const uint8_t* data, std::size_t count) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) == State::Mode::kRead) {
    return error_number::kBadHandle;
  }
  const std::span<const uint8_t> bytes(data, count);
  if (count >= kBufferSize && file->end > 0 && State::ModeOf(*file) != State::Mode::kScratch) {
    // What waits in the buffer and a long write go to the host together.
    const std::size_t waiting = file->end;
    file->end = 0;  // what fails to be written is not offered again
    return state_->Noted(
        state_->Put(*file, std::span<const uint8_t>(file->buffer.get(), waiting), bytes),
        file->name);
  }
  // A write that exactly fills the buffer stays in it: with 10 bytes free, 10 are copied without a
  // flush and the next byte forces one.
  if (file->end + count > kBufferSize) {
    if (DosFailure failure = state_->Flush(*file); failure.Failed()) {
      return state_->Noted(failure, file->name);
    }
  }
  // With `end` at 0, a write of exactly kBufferSize passes the test above without a flush and goes
  // out directly.
  if (count >= kBufferSize) {
    const DosFailure outcome = State::ModeOf(*file) == State::Mode::kScratch
                                   ? state_->PutScratch(*file, bytes)
                                   : state_->Put(*file, bytes);
    return state_->Noted(outcome, file->name);
  }
  std::memcpy(state_->BufferOf(*file) + file->end, data, count);
  file->end += count;
  return 0;
}

int DosFiles::Close(int handle) {
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return error_number::kBadHandle;
  std::string name;  // only a failure's
  // Release empties the record, so the name Noted needs has to come out through `name`.
  const DosFailure outcome = state_->Release(*file, &name);
  return state_->Noted(outcome, name);
}

// Goes on past failures and reports the first. When the second and third files fail, the second's
// code and name are kept, as later releases get null in place of the name.
int DosFiles::CloseAll() {
  DosFailure first;
  std::string firstName;
  for (State::OpenFile& file : state_->files) {
    if (!file.IsOpen() || State::ModeOf(file) == State::Mode::kScratch) continue;
    if (DosFailure failure = state_->Release(file, first.Failed() ? nullptr : &firstName);
        failure.Failed() && !first.Failed()) {
      first = failure;
    }
  }
  return state_->Noted(first, firstName);
}

// Holds what Noted last recorded. A success does not clear it, and the kBadHandle that Read, Write
// and Close return for an unusable handle is not recorded.
FileFailure DosFiles::LastFailure() const {
  return state_->lastFailure;
}

}  // namespace quirefold
