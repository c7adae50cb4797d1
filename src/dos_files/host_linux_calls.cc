// Each call here is built over the Linux call where the build found it (QUIREFOLD_HAVE_...), else
// over its fallback. Nothing else of the host's files names a Linux-only call or flag.
#include "dos_files/host_linux_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quirefold {

// Wraps the host's calls for making, copying, flushing, naming and inspecting files, with the body
// of each chosen at compile time. A descriptor from OpenNamelessFile can be filled, tested with
// CanLinkNamelessFile and then named by LinkNamelessFile, which both reach it through its /proc
// path. Nothing is kept between calls, and errno carries the reason when one returns -1.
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
  // The null offset makes the writes use and advance the position of `to`; that of `from` stays
  // put, as `*offset` moves instead.
  return copy_file_range(from, offset, to, nullptr, count, 0);
#else
  (void)from, (void)offset, (void)to, (void)count;
  errno = ENOSYS;
  return -1;
#endif
}

void StartWriteback(int fd) {
#if QUIREFOLD_HAVE_SYNC_FILE_RANGE
  // A length of 0 means through to the end of the file.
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
  // sync() reports nothing, so this branch has no failure to pass on.
  sync();
  return 0;
#endif
}

#if QUIREFOLD_HAVE_O_TMPFILE
namespace {

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace
#endif

int LinkNamelessFile(int fd, const std::string& path) {
#if QUIREFOLD_HAVE_O_TMPFILE
  return linkat(AT_FDCWD, ProcPath(fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
#else
  (void)fd, (void)path;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool CanLinkNamelessFile(int fd) {
#if QUIREFOLD_HAVE_O_TMPFILE
  struct stat shown;
  struct stat open;
  // Inode numbers are unique only within one file system, so the device must match too.
  return stat(ProcPath(fd).c_str(), &shown) == 0 && fstat(fd, &open) == 0 &&
         shown.st_ino == open.st_ino && shown.st_dev == open.st_dev;
#else
  (void)fd;
  return false;
#endif
}

int RenameNoReplace(const std::string& from, const std::string& to) {
#if QUIREFOLD_HAVE_RENAMEAT2
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

mode_t CurrentUmask() {
#if QUIREFOLD_HAVE_O_TMPFILE
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      // The mask is printed in octal: "Umask: 0022" gives 18.
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
#endif
  // umask() tells the old mask only by setting a new one, hence the second call.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

int StatDescriptor(int fd, struct ::stat& info, uint64_t& birthTime) {
  birthTime = 0;
#if QUIREFOLD_HAVE_STATX
  struct statx described {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &described) == 0) {
    // Only mode, device, inode and size are filled on this path; the other fields stay zero.
    info = {};
    info.st_mode = described.stx_mode;
    info.st_dev = makedev(described.stx_dev_major, described.stx_dev_minor);
    info.st_ino = described.stx_ino;
    info.st_size = static_cast<off_t>(described.stx_size);
    // The file system may leave the birth time out; 2 s and 5 ns become 2000000005.
    if ((described.stx_mask & STATX_BTIME) != 0) {
      birthTime = static_cast<uint64_t>(described.stx_btime.tv_sec) * 1000000000u +
                  described.stx_btime.tv_nsec;
    }
    return 0;
  }
  // These two errors fall through to fstat, with `birthTime` still 0.
  if (errno != ENOSYS && errno != EINVAL) return -1;
#endif
  return fstat(fd, &info);
}

}  // namespace quirefold
