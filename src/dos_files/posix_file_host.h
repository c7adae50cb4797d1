// The host primitives over POSIX (file_host.h): descriptors, flock, fsync and the directory
// calls, every call made again when a signal interrupts it. The Linux-only calls and their
// fallbacks are host_linux_calls'.
#ifndef QUIREFOLD_DOS_FILES_POSIX_FILE_HOST_H_
#define QUIREFOLD_DOS_FILES_POSIX_FILE_HOST_H_

#include <mutex>
#include <string>
#include <string_view>

#include "dos_files/file_host.h"

namespace quirefold {

// The host's error for `errno` value `hostErrno`.
HostError PosixError(int hostErrno);

class PosixFileHost final : public FileHost {
 public:
  // Relative DOS names are taken from `currentDirectory` (a host path).
  explicit PosixFileHost(std::string currentDirectory);

  bool LookupFoldsCase() const override { return false; }
  // A drive letter means the root before an absolute name, the current directory before a
  // relative one.
  HostError BaseDirectory(bool absolute, char drive, HostPath& directory) override;
  HostPath Join(const HostPath& directory, std::string_view component) const override;
  HostPath Parent(const HostPath& path) const override;
  bool EntryExists(const HostPath& path) override;
  HostError Stat(const HostPath& path, HostFileInfo& info) override;
  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override;
  void LookUpAhead(const std::vector<HostPath>& paths) override;
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override;
  // A duplicate of descriptor 0; its file status flags are shared with whoever gave the program
  // its standard input, so they stay as they are.
  HostError OpenStandardInput(std::unique_ptr<HostFile>& file) override;
  // A FIFO or a device is not opened: its read permission is tested instead.
  HostError ProbeRead(const HostPath& path) override;
  HostError Unlink(const HostPath& path) override;
  HostError SyncDirectory(const HostPath& directory) override;
  HostError SyncFileSystem(const HostPath& path) override;
  // O_TMPFILE, else a name made with mkostemp and unlinked at once.
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override;
  HostPath TemporaryDirectory() override { return "/tmp"; }
  // Polls the file's descriptor with the wake-ups' (descriptors that turn readable); a signal
  // ends the wait as well, for the caller to act on.
  bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps, int milliseconds) override;
  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override;
  std::string Words(const HostError& error) const override;
  HostError ErrorFor(RuleFinding finding) const override;

  // The call that puts a file (or a directory) on the disk: fsync unless a test watches it,
  // which is then made one at a time.
  void SetSyncCall(int (*call)(int fd));
  // 0, or the errno of a sync that failed; EINVAL and EROFS (nothing to sync: a device, a pipe,
  // a read-only file system) count as done.
  int SyncDescriptor(int fd) const;

 private:
  std::string currentDirectory_;
  int (*syncCall_)(int) = nullptr;
  mutable std::mutex syncOrder_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_POSIX_FILE_HOST_H_
