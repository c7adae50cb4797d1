#include "dos_files/win32_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dos_files/win32_errors.h"

namespace quirefold {

namespace {

// ReadFile and WriteFile take at most this much at once.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
// The appenders' lock is one byte far past any file's end: Windows's byte-range locks keep
// other handles from reading and writing the range, and the file's own bytes stay free for
// readers of the page while it grows.
constexpr DWORD kLockOffsetHigh = 0x40000000;

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

HostError WriteAll(HANDLE handle, std::span<const uint8_t> bytes, uint64_t* offset) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    OVERLAPPED at = offset != nullptr ? At(*offset) : OVERLAPPED{};
    if (WriteFile(handle, bytes.data(), piece, &written, offset != nullptr ? &at : nullptr) == 0) {
      return LastWin32Error();
    }
    if (written == 0) return HostError{HostFailure::kNoSpace, 0};  // no room for even one byte
    bytes = bytes.subspan(written);
    if (offset != nullptr) *offset += written;
  }
  return {};
}

}  // namespace

namespace {

uint64_t Joined(DWORD high, DWORD low) {
  return (uint64_t{high} << 32) | low;
}

// The file information of the handle itself.
bool DescribeDirectly(HANDLE handle, HostFileInfo& info) {
  BY_HANDLE_FILE_INFORMATION described;
  if (GetFileInformationByHandle(handle, &described) == 0) return false;
  info.kind = (described.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                  ? HostFileKind::kDirectory
                  : HostFileKind::kRegular;
  info.identity = FileIdentity{described.dwVolumeSerialNumber,
                               Joined(described.nFileIndexHigh, described.nFileIndexLow)};
  info.size = Joined(described.nFileSizeHigh, described.nFileSizeLow);
  info.birthTime =
      Joined(described.ftCreationTime.dwHighDateTime, described.ftCreationTime.dwLowDateTime);
  return true;
}

// The file the handle's final path name reaches now, described as a handle of its own.
bool DescribeByPath(HANDLE handle, HostFileInfo& info) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return false;
    if (length < path.size()) break;
    path.resize(length + 1);
  }
  const Win32Handle there(CreateFileW(path.data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return there.IsOpen() && DescribeDirectly(there.Get(), info);
}

// The handle's file number and size asked one by one, and its volume where the host tells it
// (wine gives a handle from a POSIX shell's redirection no path and no volume, but its inode).
// The file number is the low half of the 128-bit one, which is the whole of it on NTFS and
// what GetFileInformationByHandle gives there.
bool DescribeByParts(HANDLE handle, HostFileInfo& info) {
  FILE_ID_INFO id{};
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) == 0 ||
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
    return false;
  }
  uint64_t number = 0;
  std::memcpy(&number, id.FileId.Identifier, sizeof number);
  if (number == 0) return false;
  DWORD serial = 0;
  const bool volumeKnown =
      GetVolumeInformationByHandleW(handle, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != 0;
  info.kind = standard.Directory ? HostFileKind::kDirectory : HostFileKind::kRegular;
  info.identity = FileIdentity{serial, number, volumeKnown};
  info.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0) {
    info.birthTime = static_cast<uint64_t>(basic.CreationTime.QuadPart);
  }
  return true;
}

}  // namespace

// Where the handle's own information cannot be had, the same file is asked another way: by its
// final path name, then part by part.
HostError DescribeHandle(HANDLE handle, HostFileInfo& info) {
  info = HostFileInfo{};
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: info.kind = HostFileKind::kFifo; return {};
    case FILE_TYPE_CHAR: {
      info.kind = HostFileKind::kCharDevice;
      // Only a console's input has input events to count (its output has a mode too).
      DWORD events = 0;
      info.console = GetNumberOfConsoleInputEvents(handle, &events) != 0;
      return {};
    }
    default: return {};
  }
  if (DescribeDirectly(handle, info)) return {};
  const HostError failed = LastWin32Error();
  if (DescribeByPath(handle, info) || DescribeByParts(handle, info)) return {};
  info = HostFileInfo{};
  return failed;
}

namespace {

// An open file over a handle (file_host.h's HostFile); a source that is no disk file is read by
// a thread of its own.
class Win32File final : public HostFile {
 public:
  explicit Win32File(Win32Handle handle) : handle_(std::move(handle)) {}
  Win32File(Win32Handle handle, const HostFileInfo& info)
      : handle_(std::move(handle)), readByThread_(true), readerInfo_(info) {}

  HANDLE ReadyEvent() const { return reader_ ? reader_->ReadyEvent() : nullptr; }
  HANDLE Handle() const { return handle_.Get(); }

  HostError Close() override {
    if (reader_) reader_->Stop();
    reader_.reset();
    return Win32Error(handle_.Close());
  }

  HostError Describe(HostFileInfo& info) override {
    if (readByThread_) {
      info = readerInfo_;
      return {};
    }
    return DescribeHandle(handle_.Get(), info);
  }

  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (readByThread_) {
      if (!reader_ && handle_.IsOpen()) {
        reader_ = ThreadedReader::Start(handle_.Release());
        if (!reader_) return LastWin32Error();
      }
      if (!reader_) return Win32Error(ERROR_INVALID_HANDLE);
      return reader_->Take(into, capacity, count);
    }
    DWORD read = 0;
    const auto piece = static_cast<DWORD>(std::min(capacity, kMostPerCall));
    if (ReadFile(handle_.Get(), into, piece, &read, nullptr) == 0 &&
        GetLastError() != ERROR_HANDLE_EOF) {
      return LastWin32Error();
    }
    count = read;
    return {};
  }

  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override {
    count = 0;
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(std::min(capacity, kMostPerCall));
    if (ReadFile(handle_.Get(), into, piece, &got, &at) == 0 &&
        GetLastError() != ERROR_HANDLE_EOF) {
      return LastWin32Error();
    }
    count = got;
    return {};
  }

  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    for (const std::span<const uint8_t> piece : pieces) {
      if (HostError error = WriteAll(handle_.Get(), piece, nullptr); error.Failed()) return error;
    }
    return {};
  }

  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    return WriteAll(handle_.Get(), bytes, &offset);
  }

  HostError Seek(uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_.Get(), to, nullptr, FILE_BEGIN) != 0 ? HostError{}
                                                                         : LastWin32Error();
  }

  HostError Truncate(uint64_t length) override {
    if (HostError error = Seek(length); error.Failed()) return error;
    return SetEndOfFile(handle_.Get()) != 0 ? HostError{} : LastWin32Error();
  }

  HostError CopyFrom(HostFile&, uint64_t, std::size_t, std::size_t& copied) override {
    copied = 0;
    return HostError{HostFailure::kNotSupported, 0};
  }

  HostError Sync() override {
    if (FlushFileBuffers(handle_.Get()) != 0) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_HANDLE ||
        error == ERROR_ACCESS_DENIED) {
      return {};
    }
    return Win32Error(error);
  }

  HostError TryLock() override {
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(handle_.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &place)) {
      return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      return HostError{HostFailure::kWouldBlock, static_cast<int>(error)};
    }
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      return HostError{HostFailure::kNotSupported, static_cast<int>(error)};
    }
    return Win32Error(error);
  }

  void Unlock() override {
    // Let go at once: a lock its handle's close leaves is freed when the system gets to it.
    OVERLAPPED place{};
    place.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle_.Get(), 0, 1, 0, &place);
  }

  void StartWriteback() override {}

 private:
  Win32Handle handle_;  // until a reader takes it over
  bool readByThread_ = false;
  std::shared_ptr<ThreadedReader> reader_;
  HostFileInfo readerInfo_;
};

}  // namespace

std::unique_ptr<HostFile> MakeWin32File(Win32Handle handle) {
  return std::make_unique<Win32File>(std::move(handle));
}

std::unique_ptr<HostFile> MakeWin32SourceFile(Win32Handle handle, const HostFileInfo& info) {
  return std::make_unique<Win32File>(std::move(handle), info);
}

HANDLE HandleOf(const HostFile& file) {
  return static_cast<const Win32File&>(file).Handle();
}

HANDLE ReadyEventOf(const HostFile& file) {
  return static_cast<const Win32File&>(file).ReadyEvent();
}

}  // namespace quirefold
