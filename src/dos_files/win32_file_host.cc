#include <windows.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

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
    // Opened as it is and cut to length 0 once open (CutToNothing), rather than made again
    // (CREATE_ALWAYS): Windows refuses to make a hidden or system file again unless it is given
    // the same attributes, and a page the user hid is a page like any other. It keeps them.
    case HostOpen::kWriteTruncate:
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    // No right to delete: a reader that does not share it (the C library's) could not open the
    // page while it grows.
    case HostOpen::kReadWriteNew:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case HostOpen::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case HostOpen::kSyncAgain: access = GENERIC_WRITE; break;
    case HostOpen::kCreateOwn:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case HostOpen::kReadOwn: break;
  }
  // The program's own files are never reached through a link (a reparse point).
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL |
      (how == HostOpen::kCreateOwn || how == HostOpen::kReadOwn ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

// A disk file opened to be written from nothing is cut to length 0; a device or a pipe has no
// length to cut (and is no page: the DOS rules refuse it before anything is written).
HostError CutToNothing(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK || SetEndOfFile(handle) != 0) return {};
  return LastWin32Error();
}

bool MayBePending(HostOpen how, DWORD error) {
  return (how == HostOpen::kReadWriteNew || how == HostOpen::kReadWrite) &&
         (error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING);
}

// A name for the `made`-th temporary of the file `stem` in `directory`, of this process.
std::wstring TemporaryName(const std::wstring& directory, std::string_view stem, uint32_t made) {
  wchar_t unique[48];
  std::swprintf(unique, 48, L".%lx-%x-%lx.tmp", GetCurrentProcessId(), made, GetTickCount());
  return Win32Join(directory, L"." + WideFromCp437(stem) + unique);
}

// Sets or takes away the mark that has Windows remove the file once its last handle goes.
bool MarkForDeletion(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// A source as a host file: a disk file read as it is, anything else by a reader of its own
// where `withReader` (started at its first read).
HostError SourceFile(Win32Handle handle, bool withReader, std::unique_ptr<HostFile>& file) {
  HostFileInfo info;
  if (HostError error = DescribeHandle(handle.Get(), info); error.Failed()) return error;
  if (!withReader || GetFileType(handle.Get()) == FILE_TYPE_DISK) {
    file = MakeWin32File(std::move(handle));
    return {};
  }
  file = MakeWin32SourceFile(std::move(handle), info);
  return {};
}

// The host primitives over the Win32 file API: wide paths, CreateFileW with every sharing
// right, LockFileEx, FlushFileBuffers, the host's own case-blind lookup, and a reader thread for
// a source that is no disk file.
class Win32FileHost final : public FileHost {
 public:
  // Relative DOS names without a drive, or with the drive `currentDirectory` is on, are taken
  // from `currentDirectory` (a Windows path in the ANSI code page); empty: from the process's
  // current drive and directory.
  explicit Win32FileHost(const std::string& currentDirectory)
      : currentDirectory_(WideFromAnsi(currentDirectory)) {
    // Made full once, so that a later change of the process's directory does not move it.
    std::wstring full;
    if (!currentDirectory_.empty() && FullWin32Path(currentDirectory_, full)) {
      currentDirectory_ = std::move(full);
    }
  }

  HostError BaseDirectory(bool absolute, char drive, HostPath& directory) override {
    const std::wstring base =
        Win32BaseDirectory(currentDirectory_, absolute, static_cast<wchar_t>(drive));
    if (base.empty()) return LastWin32Error();
    directory = Utf8FromWide(base);
    return {};
  }

  HostPath Join(const HostPath& directory, std::string_view component) const override {
    return Utf8FromWide(Win32Join(WideFromUtf8(directory), WideFromCp437(component)));
  }

  HostPath Parent(const HostPath& path) const override {
    return Utf8FromWide(Win32Parent(WideFromUtf8(path)));
  }

  // The host's lookup ignores letter case: the directory tells the name as it holds it, in code
  // page 437 where every character has its byte there.
  std::string StoredName(const HostPath& path, std::string_view asLookedUp) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::string(asLookedUp);
    FindClose(search);
    const std::optional<std::string> name = Cp437FromWide(found.cFileName);
    return name && name->size() == asLookedUp.size() ? *name : std::string(asLookedUp);
  }

  bool EntryExists(const HostPath& path) override {
    const std::wstring wide = Wide(path);
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    // A device's name, or a file the host will not describe by its name alone.
    const Win32Handle there(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return there.IsOpen();
  }

  HostError Stat(const HostPath& path, HostFileInfo& info) override {
    const Win32Handle there(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                        nullptr));
    if (!there.IsOpen()) return LastWin32Error();
    return DescribeHandle(there.Get(), info);
  }

  // Each name in code page 437; a name with a character it lacks is passed over.
  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override {
    const std::wstring pattern = Wide(Utf8FromWide(Win32Join(WideFromUtf8(directory), L"*")));
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      return GetLastError() == ERROR_FILE_NOT_FOUND ? HostError{} : LastWin32Error();
    }
    do {
      if (const std::optional<std::string> name = Cp437FromWide(found.cFileName); name) {
        each(*name);
      }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return {};
  }

  // A directory answers kIsDirectory. A page 68 that another run is removing refuses to be
  // opened for a moment (its deletion is pending until that run's handle closes): asked again a
  // few times before it counts.
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override {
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
    if (how == HostOpen::kWriteTruncate) {
      if (HostError error = CutToNothing(handle.Get()); error.Failed()) return error;
    }
    file = MakeWin32File(std::move(handle));
    return {};
  }

  HostError OpenStandardInput(std::unique_ptr<HostFile>& file) override {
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

  // Opens and closes the file without starting a reader.
  HostError ProbeRead(const HostPath& path) override {
    std::unique_ptr<HostFile> file;
    if (HostError error = Open(path, HostOpen::kProbeRead, file); error.Failed()) return error;
    file->Close();
    return {};
  }

  HostError Unlink(const HostPath& path) override {
    return DeleteFileW(Wide(path).c_str()) != 0 ? HostError{} : LastWin32Error();
  }

  // A hidden file that Windows removes when its handle goes (FILE_FLAG_DELETE_ON_CLOSE), on
  // every way the program ends.
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override {
    const std::wstring here = WideFromUtf8(directory);
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (int tries = 0; tries < kScratchNameTries; ++tries) {
      wchar_t name[64];
      std::swprintf(name, 64, L".quirefold-%lx-%x-%lx.tmp", GetCurrentProcessId(), ++scratchNames_,
                    GetTickCount());
      const std::wstring path =
          ForWin32Call(here.ends_with(L'\\') ? here + name : here + L"\\" + name);
      // Windows removes it when its handle goes, however the program ends.
      Win32Handle made(CreateFileW(
          path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
          nullptr));
      if (made.IsOpen()) {
        file = MakeWin32File(std::move(made));
        return {};
      }
      error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return Win32Error(error);
  }

  HostPath TemporaryDirectory() override {
    wchar_t directory[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    return length > 0 && length <= MAX_PATH ? Utf8FromWide(std::wstring(directory, length)) : "";
  }

  // A hidden file marked for deletion, so that a kill leaves nothing: Windows removes it when
  // its handle goes unless GiveName took the mark away first.
  HostError MakeUnnamed(const HostPath& directory, std::string_view stem,
                        std::unique_ptr<HostFile>& file, HostPath& temporary) override {
    const std::wstring here = WideFromUtf8(directory);
    DWORD error = ERROR_FILE_EXISTS;
    for (int tries = 0; tries < kScratchNameTries; ++tries) {
      const std::wstring path = TemporaryName(here, stem, ++scratchNames_);
      Win32Handle made(CreateFileW(ForWin32Call(path).c_str(),
                                   GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
      if (!made.IsOpen()) {
        error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        break;
      }
      if (!MarkForDeletion(made.Get(), true)) {
        const HostError failed = LastWin32Error();
        MarkForDeletion(made.Get(), true);
        return failed;
      }
      temporary = Utf8FromWide(path);
      file = MakeWin32File(std::move(made));
      return {};
    }
    return Win32Error(error);
  }

  // The deletion mark and the hidden attribute taken away, then moved to its name without
  // replacing one; kExists puts both back.
  HostError GiveName(HostFile& file, const HostPath& temporary, const HostPath& path) override {
    const HANDLE handle = HandleOf(file);
    if (!MarkForDeletion(handle, false)) return LastWin32Error();
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    if (MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      return {};
    }
    const HostError failed = LastWin32Error();
    basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    MarkForDeletion(handle, true);
    return failed;
  }

  // A temporary whose run is gone is one that no handle holds open: it opens with no sharing.
  void RemoveStaleUnnamed(const HostPath& directory, std::string_view stem) override {
    const std::wstring here = WideFromUtf8(directory);
    const std::wstring pattern = Win32Join(here, L"." + WideFromCp437(stem) + L".*.tmp");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(ForWin32Call(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring path = ForWin32Call(Win32Join(here, found.cFileName));
      Win32Handle alone(CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
  }

  // Waits on the source's reader and the wake-ups (handles that turn signalled).
  bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps, int milliseconds) override {
    std::array<HANDLE, 1 + FileServices::kMostWakeUps> waited{};
    DWORD count = 0;
    if (file != nullptr) {
      const HANDLE ready = ReadyEventOf(*file);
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

  // One after the other.
  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override {
    for (std::size_t i = 0; i < count; ++i) work(i);
  }

  std::string Words(const HostError& error) const override {
    return error.code != 0 ? Win32Message(static_cast<uint32_t>(error.code)) : "";
  }

  HostError ErrorFor(RuleFinding finding) const override {
    switch (finding) {
      case RuleFinding::kNoSuchFile: return Win32Error(ERROR_FILE_NOT_FOUND);
      case RuleFinding::kNoSuchDirectory:
      case RuleFinding::kNotADirectory: return Win32Error(ERROR_PATH_NOT_FOUND);
      case RuleFinding::kIsADirectory: return Win32Error(kErrorDirectoryNotSupported);
    }
    return Win32Error(ERROR_GEN_FAILURE);
  }

  bool LookupFoldsCase() const override { return true; }
  // Nothing: the host's lookup is one per name whatever the directory's size.
  void LookUpAhead(const std::vector<HostPath>&) override {}
  // The file system keeps names without being asked: nothing to do.
  HostError SyncDirectory(const HostPath&) override { return {}; }
  // Windows flushes one file at a time: nothing to do for a whole file system.
  HostError SyncFileSystem(const HostPath&) override { return {}; }

 private:
  std::wstring currentDirectory_;  // full; empty: the process's
  uint32_t scratchNames_ = 0;      // scratch files made, for the next one's name
};

}  // namespace

std::unique_ptr<FileHost> MakeWin32FileHost(const std::string& currentDirectory) {
  return std::make_unique<Win32FileHost>(currentDirectory);
}

}  // namespace quirefold
