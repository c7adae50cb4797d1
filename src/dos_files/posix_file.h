// What the POSIX host's files share: errno as a host error, a stat as a file's description, the
// call that syncs, and an open file over a descriptor. Private to the posix_* files of this
// folder and host_files.
#ifndef QUIREFOLD_DOS_FILES_POSIX_FILE_H_
#define QUIREFOLD_DOS_FILES_POSIX_FILE_H_

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "dos_files/file_host.h"

namespace quirefold {

// The host's error for `errno` value `hostErrno`.
HostError PosixError(int hostErrno);
// What an open descriptor or a path's stat says.
HostFileInfo InfoOfStat(const struct ::stat& info);

// The call that puts a file (or a directory) on the disk: fsync unless a test watches it, which
// is then made one at a time.
struct PosixSync {
  int (*call)(int fd) = nullptr;
  mutable std::mutex order;
  // 0, or the errno of a sync that failed; EINVAL and EROFS (nothing to sync: a device, a pipe,
  // a read-only file system) count as done.
  int Sync(int fd) const;
};

// The open file of descriptor `fd` (taken over), synced by `sync`, which outlives it.
// `pollFirst`: asked whether a byte is there before each read (a FIFO, whose read answers the
// end at once while no writer has opened it yet, and standard input from a pipe or a terminal,
// which blocks and whose flags are not the program's to change).
std::unique_ptr<HostFile> MakePosixFile(int fd, bool pollFirst, const PosixSync& sync);
// The descriptor of a file MakePosixFile made.
int DescriptorOf(const HostFile& file);

// Where the host makes no nameless file, a page's is a hidden temporary in one of a few slots,
// named ".STEM." and the slot's six digits (".P068.ASC.000000"); a run takes the first free.
inline constexpr int kTemporarySlots = 16;
std::string TemporaryName(std::string_view stem, int slot);

// The POSIX host, relative DOS names taken from `currentDirectory`; `sync`, where given, is set
// to its sync call, which lives as long as the host.
std::unique_ptr<FileHost> MakePosixFileHost(std::string currentDirectory,
                                            PosixSync** sync = nullptr);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_POSIX_FILE_H_
