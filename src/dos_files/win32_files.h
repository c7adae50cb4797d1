// DOS file services over the Win32 file API, with DOS semantics where Windows has its own:
// drive letters and backslashes mean what they say, names are looked up the host's own
// case-blind way, and host errors become DOS error numbers. The win32_* files of this folder are
// this host's: win32_paths (names), win32_errors (GetLastError to DOS errors and the host's
// words), and over the private win32_files_state.h, win32_handles (handles and plain I/O),
// win32_reader (a source that is no disk file, read on a thread of its own), win32_append (the
// append with its Ctrl-Z window, lock and put-back), win32_commit (commits) and win32_scratch
// (scratch files).
#ifndef QUIREFOLD_DOS_FILES_WIN32_FILES_H_
#define QUIREFOLD_DOS_FILES_WIN32_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "dos_files/file_services.h"

namespace quirefold {

// Names: each byte of a DOS name stands for its code-page-437 character in the wide path.
// "X:" before a relative name means drive X's current directory, as Windows keeps it for the
// process; without a drive the current drive's. A file created gets its name in upper case
// unless a file of that name exists in another case (which is then the file written). Create and
// OpenAppend refuse names outside the DOS rules with 64, anything but a disk file (a device, a
// pipe) with 75, and a write target that is the same file (volume serial and file index) as a
// file open for reading with 55. Written data reaches the host at the latest at Close; CommitAll
// puts every file written since the last commit on the disk (FlushFileBuffers). A file opened
// for appending holds an exclusive byte-range lock (LockFileEx, never waited for) from finding
// its end until it is closed, and is on the disk before the lock goes; one this run made is
// removed, under the lock, when it is put back. Files are opened sharing reading, writing and
// deletion, as a POSIX host's are. LastFailure keeps GetLastError behind the first host error of
// the failed call, with the system's words for it (FormatMessageW) in the console's output code
// page.
class Win32Files final : public FileServices {
 public:
  // Relative DOS names without a drive, or with the drive `currentDirectory` is on, are taken
  // from `currentDirectory` (a Windows path in the ANSI code page); empty: from the process's
  // current drive and directory.
  explicit Win32Files(std::string currentDirectory = {});
  ~Win32Files() override;
  Win32Files(const Win32Files&) = delete;
  Win32Files& operator=(const Win32Files&) = delete;

  // A source that is no disk file (a pipe, the console, a device) is read by a thread of its
  // own, so that Read never blocks: kNotReadyYet until that thread has bytes.
  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  // Opens and closes the file without starting a reader, so that nothing is taken from a pipe
  // or the console.
  bool CanOpenRead(std::string_view dosName, uint8_t shareMode) override;
  // A duplicate of the standard input handle, read as OpenRead reads a source.
  int OpenStandardInput(int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  // Waits on the source's reader and the wake-ups (handles that turn signalled).
  bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;
  FileFailure LastFailure() const override;
  int PutBackAppend(int handle) override;
  FileIdentity IdentifyFile(std::string_view dosName) override;
  FileIdentity IdentifyHandle(int handle) override;
  int KeepAppended(int handle, bool keep) override;
  // The size of a disk file open as `handle`; 0 for a pipe, the console or a device.
  uint64_t FileSize(int handle) override;
  // A hidden file of the current directory (or the user's temporary directory where that
  // refuses one) that Windows removes when its handle goes (FILE_FLAG_DELETE_ON_CLOSE), on every
  // way the program ends.
  int CreateScratch(int& handle) override;
  int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
             std::size_t& count) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILES_H_
