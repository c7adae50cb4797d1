// Each call here is built over the Linux call where the build found it (QUIREFOLD_HAVE_...), else
// over its fallback. Nothing else of the host's files names a Linux-only call or flag.
#include "dos_files/host_linux_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quirefold {

int OpenNamelessFile(const std::string& directory) {
#if QUIREFOLD_HAVE_O_TMPFILE
  return open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)directory;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

ssize_t CopyFileRange(int from, off_t* offset, int to, std::size_t count) {
#if QUIREFOLD_HAVE_COPY_FILE_RANGE
  return copy_file_range(from, offset, to, nullptr, count, 0);
#else
  (void)from, (void)offset, (void)to, (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

void StartWriteback(int fd) {
#if QUIREFOLD_HAVE_SYNC_FILE_RANGE
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

int SyncFileSystem(int fd) {
#if QUIREFOLD_HAVE_SYNCFS
  return syncfs(fd);
#else
  (void)fd;
  sync();
  return 0;
#endif
}

}  // namespace quirefold
