// The calls of the POSIX host's files that Linux has and other POSIX hosts (macOS, the BSDs) lack,
// each with the fallback those take, chosen when the program is built (the build's feature
// checks; a portable build takes every fallback). The results are the same either way: the
// fallbacks are slower or keep a name for a moment, nothing more.
#ifndef QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_
#define QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_

#include <sys/types.h>

#include <cstddef>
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

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_LINUX_CALLS_H_
