// What the Windows file services share among their files: the record of each open handle, the
// service's state, and the constants of its buffers. win32_handles.cc holds the handles and the
// plain reads and writes, win32_append.cc the append with its Ctrl-Z window, lock and put-back,
// win32_commit.cc the commits, win32_scratch.cc the scratch file. Private to them.
#ifndef QUIREFOLD_DOS_FILES_WIN32_FILES_STATE_H_
#define QUIREFOLD_DOS_FILES_WIN32_FILES_STATE_H_

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dos_files/file_services.h"
#include "dos_files/win32_errors.h"
#include "dos_files/win32_files.h"
#include "dos_files/win32_reader.h"

namespace quirefold {

inline constexpr int kWin32FirstHandle = 5;  // DOS gives 0-4 to the standard devices
inline constexpr std::size_t kWin32BufferSize = std::size_t{64} * 1024;
inline constexpr uint8_t kWin32CtrlZ = 0x1A;
inline constexpr std::size_t kWin32AppendWindow = 128;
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

// The file an open handle reaches (volume serial and file index); the empty one when the host
// cannot tell (a pipe, a console).
FileIdentity IdentityOfHandle(HANDLE handle);
// The file a full path reaches, opened for no access; empty when none.
FileIdentity IdentityOfPath(const std::wstring& hostPath);
// Moves the file pointer to `offset` from the start; false when the host refuses.
bool SeekTo(HANDLE handle, uint64_t offset);
// Writes all `count` bytes at the file pointer; 0 or a DOS error number (noted in `errors`).
int WriteAllTo(HANDLE handle, const uint8_t* data, std::size_t count, Win32CallErrors& errors);

// What each mode of an open handle keeps of its own. The order is Win32Files::State::Mode's.
struct Win32Reading {
  // A source that is no disk file, read by a thread of its own; the record's handle is then
  // none (the reader holds it).
  std::shared_ptr<ThreadedReader> reader;
};
struct Win32Writing {
  std::wstring hostPath;  // where the file is, so that it can be put on the disk once closed
};
struct Win32Appending {
  std::wstring hostPath;
  bool created = false;  // this open made the file
  bool locked = false;   // the appenders' lock is held
  // Closing it keeps what was written; otherwise it goes back as it was (KeepAppended).
  bool kept = true;
  // The file did not exist before this run, so that putting it back removes it.
  bool absentBefore = false;
  // What the file held from where writing started, to put back after a failure.
  bool touched = false;  // bytes have gone to the host file
  uint64_t originalLength = 0;
  uint64_t start = 0;
  std::array<uint8_t, kWin32AppendWindow> saved{};  // bytes [start, originalLength)
};
struct Win32Scratch {
  uint64_t length = 0;  // bytes on the disk; writing goes on there, whatever ReadAt read
};

struct Win32Files::State {
  enum class Mode { kRead, kWrite, kAppend, kScratch };
  struct OpenFile {
    bool inUse = false;  // false: a free entry
    Win32Handle handle;
    std::string name;  // as opened, for LastFailure
    FileIdentity identity;
    // Reading: bytes [begin, end) are read ahead. Writing: bytes [0, end) wait to be written.
    std::unique_ptr<uint8_t[]> buffer;  // kWin32BufferSize bytes, from the first use
    std::size_t begin = 0;
    std::size_t end = 0;
    std::variant<Win32Reading, Win32Writing, Win32Appending, Win32Scratch> mode;
  };
  static Mode ModeOf(const OpenFile& file) { return static_cast<Mode>(file.mode.index()); }
  // A file written and closed since the last commit: the commit opens it again by its path (the
  // same file, by identity) to put it on the disk.
  struct Written {
    std::string name;  // as opened, for LastFailure
    std::wstring hostPath;
    FileIdentity identity;
  };

  std::wstring currentDirectory;  // empty: the process's
  std::vector<OpenFile> files;    // index + kWin32FirstHandle is the handle
  std::vector<Written> written;
  uint32_t scratchNames = 0;  // scratch files made, for the next one's name
  Win32CallErrors errors;
  FileFailure failure;

  // --- Handles and plain I/O (win32_handles.cc).
  uint8_t* BufferOf(OpenFile& file);
  // Ends a service call: a failure keeps the name it concerned and the host's reason.
  int Noted(int error, std::string_view name);
  OpenFile* Find(int handle);
  int Add(OpenFile file);
  // A write target must not be a file open for reading (the source, whatever name reached it).
  bool OpenForReading(const FileIdentity& identity) const;
  int Resolve(std::string_view dosName, bool forCreate, std::wstring& hostPath);
  // Opens a source for reading: a disk file as it is, anything else with a reader of its own
  // where `withReader`.
  int OpenSource(std::string_view dosName, bool withReader, OpenFile& file);
  // Opens a page file: created (or cut to length 0) for kWrite, created when missing for
  // kAppend. Only a disk file is written; the name of a directory or of a device is refused.
  int OpenForWriting(std::string_view dosName, Mode mode, int& handle);
  int NotDiskFile() {
    return errors.Refuse(error_number::kPathFileAccessError, "not a regular file");
  }
  int IsADirectory() { return errors.Refuse(error_number::kPathFileAccessError, "a directory"); }
  int Flush(OpenFile& file);
  int Put(OpenFile& file, const uint8_t* data, std::size_t count);
  // Ends a handle: buffered output written. A file written is closed at once and put on the
  // disk at the next commit; a file appended to is put on the disk (or, failing that, back as it
  // was) before its lock goes; a scratch file's buffered bytes are dropped. On a failure the
  // file's name goes to `failedName` where given.
  int Release(OpenFile& file, std::string* failedName = nullptr);

  // --- The append (win32_append.cc).
  // Takes the appenders' lock and finds where writing starts, keeping what it will overwrite.
  // kNotReadyYet while another appender holds the lock, or when the name no longer leads to
  // the file once it is locked (the run that held it removed it): the caller asks again.
  int StartAppend(OpenFile& file);
  // The appended file back as it was when opened: cut to its length, the bytes from where
  // writing started written back, and on the disk; or, made by this run, removed as it closes.
  int PutBack(OpenFile& file);
  // Lets the appenders' lock go, last before the handle closes.
  static void Unlock(OpenFile& file);

  // --- Commits (win32_commit.cc).
  int SyncFile(HANDLE handle);
  // Puts a closed file on the disk through a handle of its own; a file its name no longer
  // reaches was removed or renamed, and is left. 0 or a DOS error number.
  int SyncWritten(const Written& file);

  // --- The scratch file (win32_scratch.cc).
  // Writes bytes at the end of what it holds, wherever ReadAt read last; on a failure it is cut
  // back to where it ended.
  int PutScratch(OpenFile& file, const uint8_t* data, std::size_t count);
  // Its buffered bytes are still wanted after a failure: they wait to be written whole, so
  // that the next flush fails as this one did and tells why.
  int FlushScratch(OpenFile& file);
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILES_STATE_H_
