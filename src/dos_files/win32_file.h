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
#include <string>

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

// A disk file, or anything else read directly, over `handle`.
std::unique_ptr<HostFile> MakeWin32File(Win32Handle handle);
// A source that is no disk file over `handle`, read by a thread of its own (ThreadedReader),
// which takes the handle over at the first read: until then nothing is taken from it, so that a
// console whose keys the console machine takes for the source (typed_source.h) keeps them.
// `info` is what it was told to be.
std::unique_ptr<HostFile> MakeWin32SourceFile(Win32Handle handle, const HostFileInfo& info);
// The reader's event where a thread reads the file (signalled while it has something to give);
// null where reads never wait, or none has been asked of it yet.
HANDLE ReadyEventOf(const HostFile& file);
// The handle of a file MakeWin32File made.
HANDLE HandleOf(const HostFile& file);

// The Windows host: relative DOS names without a drive, or with the drive `currentDirectory`
// is on, are taken from `currentDirectory` (a Windows path in the ANSI code page); empty: from
// the process's current drive and directory.
std::unique_ptr<FileHost> MakeWin32FileHost(const std::string& currentDirectory);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILE_H_
