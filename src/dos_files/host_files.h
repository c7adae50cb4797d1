// The DOS file services over the host's POSIX files: the rules of dos_files.h over the
// primitives of posix_file_host.h. Relative DOS names are taken from a current directory of its
// own; a drive letter means the root before an absolute name, the current directory before a
// relative one. Scratch files are never visible by name (O_TMPFILE, else unlinked at once).
// LastFailure keeps the errno behind a failure, with its strerror text.
#ifndef QUIREFOLD_DOS_FILES_HOST_FILES_H_
#define QUIREFOLD_DOS_FILES_HOST_FILES_H_

#include <string>

#include "dos_files/dos_files.h"

namespace quirefold {

struct PosixSync;

class HostFiles final : public DosFiles {
 public:
  // Relative DOS names are taken from `currentDirectory` (a host path).
  explicit HostFiles(std::string currentDirectory = ".");

  // The call that puts a file (or a directory) on the disk: fsync unless a test watches it.
  void SetSyncCall(int (*call)(int fd));

 private:
  HostFiles(std::string currentDirectory, PosixSync* sync);

  PosixSync* sync_ = nullptr;  // the host's
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_FILES_H_
