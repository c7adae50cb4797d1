// The calls of the POSIX host's files that Linux has and other POSIX hosts (macOS, the BSDs) lack,
// each with the fallback those take, chosen when the program is built (the build's feature
// checks; a portable build takes every fallback). The results are the same either way: the
// fallbacks are slower or keep a name for a moment, nothing more.
#ifndef QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_
#define QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quirefold {

// A new file that no name reaches in `directory`, open for reading and writing by this user
// alone (O_TMPFILE); -1 with errno EOPNOTSUPP where the host makes none.
int OpenNamelessFile(const std::string& directory);
// Copies up to `count` bytes of `from` at `*offset` (moved on) to `to` at its position, in the
// host (copy_file_range); the bytes copied, or -1 with errno ENOSYS where the host has no such
// call, and the caller reads and writes them itself.
ssize_t CopyFileRange(int from, off_t* offset, int to, std::size_t count);
// Starts the disk writes of what the file holds, without waiting for them (sync_file_range);
// where the host cannot, they start when it decides.
void StartWriteback(int fd);
// Puts the file system holding `fd` on the disk (syncfs); where the host has no such call,
// every file system (sync). 0, or -1 with errno set.
int SyncFileSystem(int fd);
// Gives the nameless file `fd` (OpenNamelessFile's) the name `path`, never replacing one
// (linkat through /proc/self/fd with AT_SYMLINK_FOLLOW, which needs no capability, as
// AT_EMPTY_PATH would); -1 with errno EEXIST when the name is taken, ENOENT where /proc is not
// there, EOPNOTSUPP where the host makes no nameless file.
int LinkNamelessFile(int fd, const std::string& path);
// Whether LinkNamelessFile can name `fd` here (/proc shows it).
bool CanLinkNamelessFile(int fd);
// Renames `from` to `to` unless `to` is there (renameat2 with RENAME_NOREPLACE); -1 with errno
// EEXIST when it is, ENOSYS (or EINVAL) where the host or the file system has no such rename.
int RenameNoReplace(const std::string& from, const std::string& to);
// The process's umask, read without changing it where the host shows it (/proc/self/status);
// elsewhere set and put back at once, so that the caller must be the only thread making files.
mode_t CurrentUmask();
// fstat of `fd`, and when the file was made (`birthTime`, statx's birth time in nanoseconds; 0
// where the host or the file system does not tell), in one call where the host has statx. 0, or
// -1 with errno set.
int StatDescriptor(int fd, struct ::stat& info, uint64_t& birthTime);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_
