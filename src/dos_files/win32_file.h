// An open file of the Windows host (file_host.h's HostFile over a handle); a source that is no
// disk file is read by a thread of its own (win32_reader). Private to the win32_* files of this
// folder.
#ifndef QUIREFOLD_DOS_FILES_WIN32_FILE_H_
#define QUIREFOLD_DOS_FILES_WIN32_FILE_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dos_files/file_host.h"
#include "dos_files/win32_reader.h"

namespace quirefold {

// Every file is opened so that others may read, write, rename and remove it meanwhile.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A Windows handle with one owner, closed when its holder goes unless handed on. Move-only.
class Win32Handle {
 public:
  Win32Handle() = default;
  explicit Win32Handle(HANDLE handle)
      : handle_(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}
  Win32Handle(Win32Handle&& other) noexcept : handle_(other.Release()) {}
  Win32Handle& operator=(Win32Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  ~Win32Handle() { Close(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // The host's error of the close, or 0.
  uint32_t Close() {
    if (!IsOpen()) return 0;
    const bool closed = CloseHandle(Release()) != 0;
    return closed ? 0 : GetLastError();
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What an open handle reaches: its kind and, for a disk file, its identity (volume serial and
// file index) and size.
HostError DescribeHandle(HANDLE handle, HostFileInfo& info);

class Win32File final : public HostFile {
 public:
  // A disk file, or anything else read directly.
  explicit Win32File(Win32Handle handle) : handle_(std::move(handle)) {}
  // A source read by `reader`, which holds its handle; `info` as it was told before.
  Win32File(std::shared_ptr<ThreadedReader> reader, const HostFileInfo& info)
      : reader_(std::move(reader)), readerInfo_(info) {}

  // The reader's event where a thread reads the file; null where reads never wait.
  HANDLE ReadyEvent() const { return reader_ ? reader_->ReadyEvent() : nullptr; }

  HostError Close() override;
  HostError Describe(HostFileInfo& info) override;
  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override;
  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override;
  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override;
  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  HostError Seek(uint64_t offset) override;
  HostError Truncate(uint64_t length) override;
  // No copy between files here: always kNotSupported.
  HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                     std::size_t& copied) override;
  void StartWriteback() override {}
  // FlushFileBuffers; a handle with nothing to flush (a device, a read-only volume) is done.
  HostError Sync() override;
  // LockFileEx on one byte far past any end, never waited for.
  HostError TryLock() override;
  void Unlock() override;

 private:
  Win32Handle handle_;
  std::shared_ptr<ThreadedReader> reader_;
  HostFileInfo readerInfo_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILE_H_
