// DOS file services over the host's POSIX files, with DOS semantics: \ and / separators, drive
// letters, names looked up without regard to letter case, the DOS name rules for files created,
// host errors mapped to DOS error numbers, buffered reads and writes. The host_* files of this
// folder are this POSIX host's: host_paths (names), host_errors (errno to DOS errors), and over
// the private host_files_state.h, host_handles (handles and plain I/O), host_append (the append
// with its Ctrl-Z window, lock and put-back), host_commit (commits and syncs), host_lookups
// (what a name or a handle reaches, and names looked up ahead) and host_scratch (scratch files).
#ifndef QUIREFOLD_DOS_FILES_HOST_FILES_H_
#define QUIREFOLD_DOS_FILES_HOST_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "dos_files/file_services.h"

namespace quirefold {

// Names: "X:" before an absolute name means the host's root, before a relative one the current
// directory. Each component is looked up exactly first, else as the first name in byte order
// that matches without regard to case. A file created gets its name in upper case unless a case
// variant exists (which is then the file written). Create and OpenAppend refuse names outside
// the DOS rules with 64 and a write target that is the same file (device and inode) as a file
// open for reading with 55. Written data reaches the host at the latest at Close, and Close
// keeps no host descriptor; CommitAll puts every file written since the last commit on the disk
// (fsync, and the directory of a file created). A file opened for appending holds an exclusive
// flock from finding its end until it is closed, and is on the disk before the lock goes; once
// locked, its name must still lead to it (else it is opened again), and one this run made is
// removed, under the lock, when it is put back. Files are written only where they are regular
// files: anything else is refused (75, "not a regular file") before it is written to.
// LastFailure keeps the host's errno behind the first host error of the failed call, with its
// strerror text.
class HostFiles : public FileServices {
 public:
  // Relative DOS names are taken from `currentDirectory` (a host path).
  explicit HostFiles(std::string currentDirectory = ".");
  ~HostFiles() override;

  // A FIFO is opened without waiting for its writer: its reads answer kNotReadyYet until a
  // writer has come and written, and the end only once every writer has gone.
  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  // A FIFO or a device is not opened: its read permission is tested instead.
  bool CanOpenRead(std::string_view dosName, uint8_t shareMode) override;
  // A duplicate of descriptor 0, so that closing it leaves the program's standard input open.
  int OpenStandardInput(int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  // Polls the file's descriptor with the wake-ups' (descriptors that turn readable).
  bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;
  FileFailure LastFailure() const override;
  int PutBackAppend(int handle) override;
  int KeepAppended(int handle, bool keep) override;
  FileIdentity IdentifyFile(std::string_view dosName) override;
  FileIdentity IdentifyHandle(int handle) override;
  uint64_t FileSize(int handle) override;
  // Where the names' directory is large, so that their case variants are looked up one by one,
  // every variant is looked up now, side by side: each lookup that finds nothing costs the host
  // a search of the directory, and its answer then stays at hand for the name's own lookup.
  void ExpectNames(const std::vector<std::string>& dosNames) override;
  // Scratch files live in the current directory (or the host's temporary directory when that
  // refuses one) and are never visible by name (O_TMPFILE, else unlinked at once).
  int CreateScratch(int& handle) override;
  int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
             std::size_t& count) override;
  // The host copies the bytes (copy_file_range), or where it refuses, they are read and written.
  int AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) override;

  // The call that puts a file (or a directory) on the disk: fsync unless a test watches it.
  void SetSyncCall(int (*call)(int fd));

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_FILES_H_
