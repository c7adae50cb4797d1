#include "dos_files/win32_file_host.h"

#include <windows.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "dos_files/code_page_437.h"
#include "dos_files/win32_errors.h"
#include "dos_files/win32_file.h"
#include "dos_files/win32_paths.h"
#include "dos_files/win32_reader.h"

namespace quirefold {

namespace {

// Names tried in one directory before the next is.
constexpr int kScratchNameTries = 16;
// A file being removed by another run: how often, and how long apart, it is asked for again.
constexpr int kPendingTries = 20;
constexpr DWORD kPendingWaitMs = 5;

std::wstring Wide(const HostPath& path) {
  return ForWin32Call(WideFromUtf8(path));
}

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HANDLE OpenHandle(const std::wstring& path, HostOpen how) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (how) {
    case HostOpen::kReadSource:
    case HostOpen::kProbeRead: break;
    case HostOpen::kWriteTruncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    // No right to delete: a reader that does not share it (the C library's) could not open the
    // page while it grows.
    case HostOpen::kReadWriteNew:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case HostOpen::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case HostOpen::kSyncAgain: access = GENERIC_WRITE; break;
  }
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool MayBePending(HostOpen how, DWORD error) {
  return (how == HostOpen::kReadWriteNew || how == HostOpen::kReadWrite) &&
         (error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING);
}

// A source as a host file: a disk file read as it is, anything else by a reader of its own
// where `withReader`.
HostError SourceFile(Win32Handle handle, bool withReader, std::unique_ptr<HostFile>& file) {
  HostFileInfo info;
  if (HostError error = DescribeHandle(handle.Get(), info); error.Failed()) return error;
  if (!withReader || GetFileType(handle.Get()) == FILE_TYPE_DISK) {
    file = std::make_unique<Win32File>(std::move(handle));
    return {};
  }
  auto reader = ThreadedReader::Start(handle.Release());
  if (!reader) return LastWin32Error();
  file = std::make_unique<Win32File>(std::move(reader), info);
  return {};
}

}  // namespace

Win32FileHost::Win32FileHost(const std::string& currentDirectory)
    : currentDirectory_(WideFromAnsi(currentDirectory)) {
  // Made full once, so that a later change of the process's directory does not move it.
  std::wstring full;
  if (!currentDirectory_.empty() && FullWin32Path(currentDirectory_, full)) {
    currentDirectory_ = std::move(full);
  }
}

HostError Win32FileHost::BaseDirectory(bool absolute, char drive, HostPath& directory) {
  const std::wstring base =
      Win32BaseDirectory(currentDirectory_, absolute, static_cast<wchar_t>(drive));
  if (base.empty()) return LastWin32Error();
  directory = Utf8FromWide(base);
  return {};
}

HostPath Win32FileHost::Join(const HostPath& directory, std::string_view component) const {
  return Utf8FromWide(Win32Join(WideFromUtf8(directory), WideFromCp437(component)));
}

HostPath Win32FileHost::Parent(const HostPath& path) const {
  return Utf8FromWide(Win32Parent(WideFromUtf8(path)));
}

bool Win32FileHost::EntryExists(const HostPath& path) {
  const std::wstring wide = Wide(path);
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  // A device's name, or a file the host will not describe by its name alone.
  const Win32Handle there(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return there.IsOpen();
}

HostError Win32FileHost::Stat(const HostPath& path, HostFileInfo& info) {
  const Win32Handle there(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!there.IsOpen()) return LastWin32Error();
  return DescribeHandle(there.Get(), info);
}

HostError Win32FileHost::ListDirectory(const HostPath& directory,
                                       const std::function<void(std::string_view name)>& each) {
  const std::wstring pattern = Wide(Utf8FromWide(Win32Join(WideFromUtf8(directory), L"*")));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? HostError{} : LastWin32Error();
  }
  do {
    std::string name;
    for (const wchar_t* c = found.cFileName; *c != L'\0'; ++c) {
      const int code = *c < 0x80 ? *c : Cp437UpperCodeOf(static_cast<char32_t>(*c));
      if (code < 0) {
        name.clear();
        break;
      }
      name.push_back(static_cast<char>(code));
    }
    if (!name.empty()) each(name);
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return {};
}

HostError Win32FileHost::Open(const HostPath& path, HostOpen how,
                              std::unique_ptr<HostFile>& file) {
  const std::wstring wide = Wide(path);
  // DOS opens no directory as a file.
  if (IsDirectoryPath(wide)) return ErrorFor(RuleFinding::kIsADirectory);
  Win32Handle handle;
  for (int tries = 1;; ++tries) {
    handle = Win32Handle(OpenHandle(wide, how));
    if (handle.IsOpen() || tries == kPendingTries || !MayBePending(how, GetLastError())) break;
    Sleep(kPendingWaitMs);
  }
  if (!handle.IsOpen()) return LastWin32Error();
  if (how == HostOpen::kReadSource || how == HostOpen::kProbeRead) {
    return SourceFile(std::move(handle), how == HostOpen::kReadSource, file);
  }
  file = std::make_unique<Win32File>(std::move(handle));
  return {};
}

HostError Win32FileHost::OpenStandardInput(std::unique_ptr<HostFile>& file) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return Win32Error(ERROR_INVALID_HANDLE);
  // A duplicate, so that closing it leaves the program's standard input open.
  HANDLE own = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return LastWin32Error();
  }
  return SourceFile(Win32Handle(own), true, file);
}

HostError Win32FileHost::ProbeRead(const HostPath& path) {
  std::unique_ptr<HostFile> file;
  if (HostError error = Open(path, HostOpen::kProbeRead, file); error.Failed()) return error;
  file->Close();
  return {};
}

HostError Win32FileHost::Unlink(const HostPath& path) {
  return DeleteFileW(Wide(path).c_str()) != 0 ? HostError{} : LastWin32Error();
}

HostError Win32FileHost::MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) {
  const std::wstring here = WideFromUtf8(directory);
  DWORD error = ERROR_PATH_NOT_FOUND;
  for (int tries = 0; tries < kScratchNameTries; ++tries) {
    wchar_t name[64];
    std::swprintf(name, 64, L".quirefold-%lx-%x-%lx.tmp", GetCurrentProcessId(), ++scratchNames_,
                  GetTickCount());
    const std::wstring path = ForWin32Call(here.ends_with(L'\\') ? here + name : here + L"\\" + name);
    // Windows removes it when its handle goes, however the program ends.
    Win32Handle made(CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr));
    if (made.IsOpen()) {
      file = std::make_unique<Win32File>(std::move(made));
      return {};
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return Win32Error(error);
}

HostPath Win32FileHost::TemporaryDirectory() {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  return length > 0 && length <= MAX_PATH ? Utf8FromWide(std::wstring(directory, length)) : "";
}

bool Win32FileHost::WaitReadable(HostFile* file, std::span<const Waitable> wakeUps,
                                 int milliseconds) {
  std::array<HANDLE, 1 + FileServices::kMostWakeUps> waited{};
  DWORD count = 0;
  if (file != nullptr) {
    const HANDLE ready = static_cast<Win32File*>(file)->ReadyEvent();
    if (ready == nullptr) return false;  // a disk file never keeps its reader waiting
    waited[count++] = ready;
  }
  const DWORD first = count;
  for (const Waitable wakeUp : wakeUps.first(std::min(wakeUps.size(), waited.size() - first))) {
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

void Win32FileHost::SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) {
  for (std::size_t i = 0; i < count; ++i) work(i);
}

std::string Win32FileHost::Words(const HostError& error) const {
  return error.code != 0 ? Win32Message(static_cast<uint32_t>(error.code)) : "";
}

HostError Win32FileHost::ErrorFor(RuleFinding finding) const {
  switch (finding) {
    case RuleFinding::kNoSuchFile: return Win32Error(ERROR_FILE_NOT_FOUND);
    case RuleFinding::kNoSuchDirectory:
    case RuleFinding::kNotADirectory: return Win32Error(ERROR_PATH_NOT_FOUND);
    case RuleFinding::kIsADirectory: return Win32Error(kErrorDirectoryNotSupported);
  }
  return Win32Error(ERROR_GEN_FAILURE);
}

}  // namespace quirefold
