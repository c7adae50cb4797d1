/*
 * Opens, reads, writes and closes files under DOS names, through a table whose slot numbers,
 * counted up from kWin32FirstHandle, are the handles given out. Resolve turns a name into a host
 * path, Add puts the opened file into a slot, and later calls look it up with Find until Release
 * empties the slot. The slot's buffer holds read-ahead for a source and unwritten text for a
 * written file, so text may reach the host only at a later Write or at the close. Opening,
 * reading, writing and closing start with errors.Begin(), from whose findings Noted makes what
 * LastFailure returns.
 */
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "dos_files/dos_errors.h"
#include "dos_files/win32_files.h"
#include "dos_files/win32_files_state.h"
#include "dos_files/win32_paths.h"

namespace quirefold {

namespace {

// WriteFile takes at most this much at once.
constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;

bool IsDirectoryPath(const std::wstring& hostPath) {
  const DWORD attributes = GetFileAttributesW(hostPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// The volume's serial number and the 64-bit file index tell whether two names or handles mean the
// same file. A high half of 1 and a low half of 2 give the index 0x100000002. A handle the host
// cannot describe gives an empty identity.
FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return {};
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

FileIdentity IdentityOfPath(const std::wstring& hostPath) {
  // Asks for the attributes alone, so that no right to the content is needed; the backup flag lets
  // a directory be opened as well.
  const Win32Handle file(CreateFileW(hostPath.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.IsOpen() ? IdentityOfHandle(file.Get()) : FileIdentity{};
}

bool SeekTo(HANDLE handle, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

// Writes in pieces until nothing is left, moving on by what the host took, not by what was
// offered. 2.5 GiB is offered as 1 GiB, 1 GiB and 0.5 GiB if each piece is taken whole. After an
// error the pieces already written stay in the file.
int WriteAllTo(HANDLE handle, const uint8_t* data, std::size_t count, Win32CallErrors& errors) {
  while (count > 0) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(count, kMostPerWrite));
    if (WriteFile(handle, data, piece, &written, nullptr) == 0) return errors.Last();
    if (written == 0) return error_number::kDiskFull;  // no room left for even one byte
    data += written;
    count -= written;
  }
  return 0;
}

// Allocated at the first use and not cleared, so only bytes that were put in may be read back.
uint8_t* Win32Files::State::BufferOf(OpenFile& file) {
  if (!file.buffer) file.buffer = std::make_unique_for_overwrite<uint8_t[]>(kWin32BufferSize);
  return file.buffer.get();
}

// Passes the error through and records it when it is above zero. Zero and negative results leave
// the previous failure as it was, so a success does not wipe it.
int Win32Files::State::Noted(int error, std::string_view name) {
  if (error > 0) {
    failure = FileFailure{.name = std::string(name),
                          .hostError = static_cast<int>(errors.first),
                          .reason = errors.reason != nullptr ? errors.reason : "",
                          .hostMessage = errors.first != 0 ? Win32Message(errors.first) : ""};
  }
  return error;
}

// Null for a number below the first handle, past the table's end or of a slot that is closed, so
// callers must test the result.
Win32Files::State::OpenFile* Win32Files::State::Find(int handle) {
  if (handle < kWin32FirstHandle) return nullptr;
  const auto index = static_cast<std::size_t>(handle - kWin32FirstHandle);
  if (index >= files.size() || !files[index].inUse) return nullptr;
  return &files[index];
}

// Takes the lowest free slot before growing the table, so a closed file's number is given out
// again. With slots 0 and 2 in use, the next file gets slot 1, which is handle kWin32FirstHandle +
// 1.
int Win32Files::State::Add(OpenFile file) {
  file.inUse = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].inUse) {
      files[i] = std::move(file);
      return static_cast<int>(i) + kWin32FirstHandle;
    }
  }
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1 + kWin32FirstHandle;
}

// Compares identities and not names, so a source is recognised under another spelling or as
// redirected standard input.
bool Win32Files::State::OpenForReading(const FileIdentity& identity) const {
  return std::any_of(files.begin(), files.end(), [&](const OpenFile& file) {
    return file.inUse && ModeOf(file) == Mode::kRead && SameFile(file.identity, identity);
  });
}

int Win32Files::State::Resolve(std::string_view dosName, bool forCreate, std::wstring& hostPath) {
  bool isDirectory = false;
  if (int error =
          ResolveWin32Name(currentDirectory, dosName, forCreate, errors, hostPath, isDirectory);
      error != 0) {
    return error;
  }
  if (isDirectory) {
    return forCreate ? error_number::kBadFileName : IsADirectory();
  }
  return 0;
}

int Win32Files::State::OpenSource(std::string_view dosName, bool withReader, OpenFile& file) {
  std::wstring hostPath;
  if (int error = Resolve(dosName, false, hostPath); error != 0) return error;
  // DOS opens no directory as a file.
  if (IsDirectoryPath(hostPath)) return IsADirectory();
  Win32Handle source(CreateFileW(hostPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source.IsOpen()) return errors.Last();
  file.name = dosName;
  file.identity = IdentityOfHandle(source.Get());
  // Only a real open starts a reader: its thread takes bytes out of a pipe or console at once,
  // which a mere test of the name must not do. The reader then owns the host handle, and
  // file.handle stays unset.
  if (withReader && GetFileType(source.Get()) != FILE_TYPE_DISK) {
    auto reader = ThreadedReader::Start(source.Release());
    if (!reader) return errors.Last();
    file.mode = Win32Reading{std::move(reader)};
  } else {
    file.handle = std::move(source);
    file.mode = Win32Reading{};
  }
  return 0;
}

int Win32Files::State::OpenForWriting(std::string_view dosName, Mode mode, int& handle) {
  std::wstring hostPath;
  if (int error = Resolve(dosName, true, hostPath); error != 0) return error;
  if (IsDirectoryPath(hostPath)) return IsADirectory();
  // Looked at before it is opened, so that neither the source nor a device is cut or written.
  if (const Win32Handle there(CreateFileW(hostPath.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
      there.IsOpen()) {
    if (GetFileType(there.Get()) != FILE_TYPE_DISK) return NotDiskFile();
    if (OpenForReading(IdentityOfHandle(there.Get()))) return error_number::kFileAlreadyOpen;
  }
  OpenFile file;
  file.name = dosName;
  bool created = false;
  if (mode == Mode::kAppend) {
    // No right to delete: a reader that does not share it (the C library's) could not open the
    // page while it grows.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    // Made here only where no file of the name exists, so that it is known to be this run's.
    file.handle = Win32Handle(CreateFileW(hostPath.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    created = file.handle.IsOpen();
    if (!created && GetLastError() == ERROR_FILE_EXISTS) {
      file.handle = Win32Handle(CreateFileW(hostPath.c_str(), kAccess, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
  } else {
    file.handle = Win32Handle(CreateFileW(hostPath.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file.handle.IsOpen()) return errors.Last();
  // Asked again of the opened handle, since the name may have come to mean something else after
  // the first look, or could not be opened then.
  if (GetFileType(file.handle.Get()) != FILE_TYPE_DISK) return NotDiskFile();
  file.identity = IdentityOfHandle(file.handle.Get());
  if (mode == Mode::kAppend) {
    file.mode = Win32Appending{.hostPath = std::move(hostPath), .created = created};
  } else {
    file.mode = Win32Writing{.hostPath = std::move(hostPath)};
  }
  handle = Add(std::move(file));
  return 0;
}

// A source is left alone because its `end` marks read-ahead, not text to write.
int Win32Files::State::Flush(OpenFile& file) {
  if (ModeOf(file) == Mode::kRead || file.end == 0) return 0;
  if (ModeOf(file) == Mode::kScratch) return FlushScratch(file);
  const std::size_t count = file.end;
  file.end = 0;  // what fails to be written is not offered again
  return Put(file, file.buffer.get(), count);
}

int Win32Files::State::Put(OpenFile& file, const uint8_t* data, std::size_t count) {
  if (ModeOf(file) == Mode::kScratch) return PutScratch(file, data, count);
  if (auto* appending = std::get_if<Win32Appending>(&file.mode)) appending->touched = true;
  return WriteAllTo(file.handle.Get(), data, count, errors);
}

// Finishes the file as its mode needs, closes it and empties the slot even after an error, and
// returns the first error. An append is written out and synced only if it is marked kept;
// otherwise, or when that fails, PutBack runs while the host handle is still open.
int Win32Files::State::Release(OpenFile& file, std::string* failedName) {
  int error = 0;
  bool wasWritten = false;
  if (ModeOf(file) == Mode::kAppend) {
    if (std::get<Win32Appending>(file.mode).kept) {
      error = Flush(file);
      if (error == 0) error = SyncFile(file.handle.Get());
      if (error != 0) PutBack(file);
    } else {
      file.end = 0;  // buffered text is dropped, not written
      error = PutBack(file);
    }
    Unlock(file);
  } else if (ModeOf(file) == Mode::kWrite) {
    error = Flush(file);
    wasWritten = true;
  } else if (ModeOf(file) == Mode::kRead) {
    if (auto& reader = std::get<Win32Reading>(file.mode).reader) reader->Stop();
  }
  // What a source or a scratch file held is wanted no more: only a file written can lose text
  // to a failed close.
  const uint32_t closeError = file.handle.Close();
  if (closeError != 0 && error == 0 &&
      (ModeOf(file) == Mode::kWrite || ModeOf(file) == Mode::kAppend)) {
    error = errors.Dos(closeError);
  }
  // Copied out now, since the name may be moved away below and the slot is reset.
  if (error != 0 && failedName != nullptr) *failedName = file.name;
  if (wasWritten) {
    written.push_back(Written{std::move(file.name),
                              std::move(std::get<Win32Writing>(file.mode).hostPath),
                              file.identity});
  }
  file = OpenFile{};
  return error;
}

Win32Files::Win32Files(std::string currentDirectory) : state_(std::make_unique<State>()) {
  state_->currentDirectory = WideFromAnsi(currentDirectory);
  // Made full once, so that a later change of the process's directory does not move it.
  std::wstring full;
  if (!state_->currentDirectory.empty() && FullWin32Path(state_->currentDirectory, full)) {
    state_->currentDirectory = std::move(full);
  }
}

Win32Files::~Win32Files() {
  // Releases scratch files too, which CloseAll leaves open. Errors are dropped here, so a caller
  // who wants them must call CloseAll first.
  for (State::OpenFile& file : state_->files) {
    if (file.inUse) state_->Release(file);
  }
}

int Win32Files::OpenRead(std::string_view dosName, uint8_t, int& handle) {
  state_->errors.Begin();
  State::OpenFile file;
  if (int error = state_->OpenSource(dosName, true, file); error != 0) {
    return state_->Noted(error, dosName);
  }
  handle = state_->Add(std::move(file));
  return 0;
}

// Takes the steps of a real open, but the file stays out of the table, so no handle is used up,
// and no failure is recorded for LastFailure.
bool Win32Files::CanOpenRead(std::string_view dosName, uint8_t) {
  state_->errors.Begin();
  State::OpenFile file;
  return state_->OpenSource(dosName, false, file) == 0;
}

int Win32Files::OpenStandardInput(int& handle) {
  state_->errors.Begin();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE own = nullptr;
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    return state_->Noted(state_->errors.Dos(ERROR_INVALID_HANDLE), "-");
  }
  // A duplicate, so that closing it leaves the program's standard input open.
  if (DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return state_->Noted(state_->errors.Last(), "-");
  }
  State::OpenFile file;
  file.name = "-";
  // A redirected file is the source as much as one opened by name: no page may overwrite it.
  file.identity = IdentityOfHandle(own);
  if (GetFileType(own) == FILE_TYPE_DISK) {
    file.handle = Win32Handle(own);
    file.mode = Win32Reading{};
  } else {
    auto reader = ThreadedReader::Start(own);
    if (!reader) return state_->Noted(state_->errors.Last(), "-");
    file.mode = Win32Reading{std::move(reader)};
  }
  handle = state_->Add(std::move(file));
  return 0;
}

int Win32Files::Create(std::string_view dosName, int& handle) {
  state_->errors.Begin();
  return state_->Noted(state_->OpenForWriting(dosName, State::Mode::kWrite, handle), dosName);
}

// Bytes come from the reader's thread, from the slot's read-ahead or straight from the host. For a
// capacity above 0, a count of 0 without an error means the end of the source.
int Win32Files::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  State& s = *state_;
  s.errors.Begin();
  count = 0;
  State::OpenFile* file = s.Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) {
    return error_number::kBadHandle;
  }
  if (const auto& reader = std::get<Win32Reading>(file->mode).reader) {
    uint32_t hostError = 0;
    const int error = reader->Take(buffer, capacity, count, hostError);
    if (hostError != 0) s.errors.Dos(hostError);
    return s.Noted(error, file->name);
  }
  auto readSome = [&](uint8_t* into, std::size_t room, std::size_t& got) {
    DWORD read = 0;
    const auto piece = static_cast<DWORD>(std::min(room, kWin32BufferSize * 16));
    if (ReadFile(file->handle.Get(), into, piece, &read, nullptr) == 0 &&
        GetLastError() != ERROR_HANDLE_EOF) {
      return s.Noted(s.errors.Last(), file->name);
    }
    got = read;
    return 0;
  };
  if (file->begin == file->end && capacity < kWin32BufferSize) {
    // Small requests are served from a read-ahead buffer, never one system call per byte.
    std::size_t got = 0;
    if (int error = readSome(s.BufferOf(*file), kWin32BufferSize, got); error != 0) return error;
    file->begin = 0;
    file->end = got;
  }
  // What is left in the buffer goes out first, even if it is less than was asked: with 30 bytes
  // left, a request for 100 gets 30, and the caller must ask again for more. A request of at least
  // the buffer's size that finds it empty is read straight into the caller's memory.
  if (file->begin < file->end) {
    count = std::min(capacity, file->end - file->begin);
    std::memcpy(buffer, file->buffer.get() + file->begin, count);
    file->begin += count;
    return 0;
  }
  return readSome(buffer, capacity, count);
}

// True only when a wake-up ended the wait. Bytes arriving, the time running out and a failed wait
// all give false, so the caller learns of bytes by calling Read.
bool Win32Files::WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) {
  std::array<HANDLE, 1 + kMostWakeUps> waited{};
  DWORD count = 0;
  if (handle != -1) {
    const State::OpenFile* file = state_->Find(handle);
    if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) return false;
    const auto& reader = std::get<Win32Reading>(file->mode).reader;
    if (!reader) return false;  // a disk file never keeps its reader waiting
    waited[count++] = reader->ReadyEvent();
  }
  // Wake-ups start at this index: 1 behind a reader's event, 0 without one. When several are
  // signalled the host answers with the lowest, so ready bytes win over a wake-up.
  const DWORD first = count;
  for (const Waitable wakeUp : wakeUps.first(std::min(wakeUps.size(), kMostWakeUps))) {
    if (wakeUp != kNoWaitable && wakeUp != 0) waited[count++] = reinterpret_cast<HANDLE>(wakeUp);
  }
  const DWORD limit = milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
  if (count == 0) {
    Sleep(limit);
    return false;
  }
  const DWORD answer = WaitForMultipleObjects(count, waited.data(), FALSE, limit);
  return answer >= WAIT_OBJECT_0 + first && answer < WAIT_OBJECT_0 + count;
}

int Win32Files::Write(int handle, const uint8_t* data, std::size_t count) {
  State& s = *state_;
  s.errors.Begin();
  State::OpenFile* file = s.Find(handle);
  if (file == nullptr || State::ModeOf(*file) == State::Mode::kRead) {
    return error_number::kBadHandle;
  }
  // Held text goes out first when the new bytes do not fit behind it, which keeps the file in
  // order. A count of the buffer's size or more then bypasses the buffer; at exactly that size the
  // flush is skipped only when nothing is held.
  if (file->end + count > kWin32BufferSize) {
    if (int error = s.Flush(*file); error != 0) return s.Noted(error, file->name);
  }
  if (count >= kWin32BufferSize) return s.Noted(s.Put(*file, data, count), file->name);
  std::memcpy(s.BufferOf(*file) + file->end, data, count);
  file->end += count;
  return 0;
}

int Win32Files::Close(int handle) {
  state_->errors.Begin();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return error_number::kBadHandle;
  std::string name;  // only a failure's
  const int error = state_->Release(*file, &name);
  return state_->Noted(error, name);
}

// Goes on after an error, so that one failing file does not keep the others open; the first error
// and its file's name are reported.
int Win32Files::CloseAll() {
  state_->errors.Begin();
  int first = 0;
  std::string firstName;
  for (State::OpenFile& file : state_->files) {
    if (!file.inUse || State::ModeOf(file) == State::Mode::kScratch) continue;
    if (int error = state_->Release(file, first == 0 ? &firstName : nullptr);
        error != 0 && first == 0) {
      first = error;
    }
  }
  return state_->Noted(first, firstName);
}

FileFailure Win32Files::LastFailure() const {
  return state_->failure;
}

FileIdentity Win32Files::IdentifyFile(std::string_view dosName) {
  state_->errors.Begin();
  std::wstring hostPath;
  if (state_->Resolve(dosName, false, hostPath) != 0) return {};
  return IdentityOfPath(hostPath);
}

FileIdentity Win32Files::IdentifyHandle(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  return file != nullptr ? file->identity : FileIdentity{};
}

// The size as the host has it: text still in the slot's buffer is not counted. An unknown handle
// or a source that is no disk file gives 0, the same as an empty file.
uint64_t Win32Files::FileSize(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  LARGE_INTEGER size;
  if (file == nullptr || GetFileType(file->handle.Get()) != FILE_TYPE_DISK ||
      GetFileSizeEx(file->handle.Get(), &size) == 0) {
    return 0;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace quirefold
