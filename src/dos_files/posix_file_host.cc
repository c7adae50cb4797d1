#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos_files/host_descriptor.h"
#include "dos_files/host_linux_calls.h"
#include "dos_files/posix_file.h"
#include "dos_files/side_by_side.h"

namespace quirefold {

namespace {

// A lookup is short beside starting a thread: each helper takes many.
constexpr std::size_t kLookupsPerHelper = 128;
// No open waits: a FIFO is opened without waiting for its other side.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

HostError Errno() {
  return PosixError(errno);
}

int OpenRetried(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes the temporary at `path` where its run has ended (a kill's leaving): its run holds it
// locked while it lives. True when it was removed.
bool RemoveIfStale(const std::string& path) {
  const Descriptor held(OpenRetried(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags));
  struct stat named;
  struct stat opened;
  return held.IsOpen() && flock(held.Get(), LOCK_EX | LOCK_NB) == 0 &&
         lstat(path.c_str(), &named) == 0 && fstat(held.Get(), &opened) == 0 &&
         named.st_ino == opened.st_ino && unlink(path.c_str()) == 0;
}

void SetBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// The host primitives over POSIX: descriptors, flock, fsync and the directory calls, every call
// made again when a signal interrupts it.
class PosixFileHost final : public FileHost {
 public:
  // Relative DOS names are taken from `currentDirectory` (a host path).
  explicit PosixFileHost(std::string currentDirectory)
      : currentDirectory_(std::move(currentDirectory)) {}

  bool LookupFoldsCase() const override { return false; }

  // A drive letter means the root before an absolute name, the current directory before a
  // relative one.
  HostError BaseDirectory(bool absolute, char, HostPath& directory) override {
    directory = absolute ? "/" : currentDirectory_;
    return {};
  }

  HostPath Join(const HostPath& directory, std::string_view component) const override {
    if (directory.empty() || directory.back() == '/') return directory + std::string(component);
    return directory + "/" + std::string(component);
  }

  HostPath Parent(const HostPath& path) const override {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  // The entries are found by their own names here.
  std::string StoredName(const HostPath&, std::string_view asLookedUp) override {
    return std::string(asLookedUp);
  }

  bool EntryExists(const HostPath& path) override {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  HostError Stat(const HostPath& path, HostFileInfo& info) override {
    struct stat described;
    if (stat(path.empty() ? "/" : path.c_str(), &described) != 0) return Errno();
    info = InfoOfStat(described);
    return {};
  }

  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override {
    DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (dir == nullptr) return Errno();
    while (const dirent* entry = readdir(dir)) each(entry->d_name);
    closedir(dir);
    return {};
  }

  void LookUpAhead(const std::vector<HostPath>& paths) override {
    // On this thread alone they would only be made twice.
    RunSideBySide(
        paths.size(),
        [&paths](std::size_t i) {
          struct stat info;
          lstat(paths[i].c_str(), &info);
        },
        kLookupsPerHelper, true);
  }

  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override {
    const char* name = path.c_str();
    int fd = -1;
    switch (how) {
      case HostOpen::kReadSource:
      case HostOpen::kProbeRead: fd = OpenRetried(name, O_RDONLY | kOpenFlags); break;
      case HostOpen::kWriteTruncate:
        fd = OpenRetried(name, O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666);
        break;
      case HostOpen::kReadWriteNew:
        fd = OpenRetried(name, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
        break;
      case HostOpen::kReadWrite: fd = OpenRetried(name, O_RDWR | kOpenFlags); break;
      case HostOpen::kCreateOwn:
        fd = OpenRetried(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
        break;
      case HostOpen::kReadOwn: fd = OpenRetried(name, O_RDONLY | O_NOFOLLOW | kOpenFlags); break;
      case HostOpen::kSyncAgain:
        // Reading is enough to sync it; a file made unreadable since is opened for writing.
        fd = OpenRetried(name, O_RDONLY | kOpenFlags);
        if (fd < 0 && errno == EACCES) fd = OpenRetried(name, O_WRONLY | kOpenFlags);
        break;
    }
    // Writing a FIFO that no one reads, or a device that is not there: no device to write.
    if (fd < 0 && errno == ENXIO && how != HostOpen::kReadSource && how != HostOpen::kProbeRead) {
      return HostError{HostFailure::kNoDevice, ENXIO};
    }
    if (fd < 0) return Errno();
    struct stat info;
    const bool described = fstat(fd, &info) == 0;
    // A regular file then reads and writes as usual; a pipe, a terminal or a device stays
    // non-blocking, so that a read that would wait answers kWouldBlock and the program waits for
    // it where it can still act on keys and signals.
    if (described && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) SetBlocking(fd);
    // A FIFO no writer has opened yet reads as its end; asked first, it has nothing to give
    // until a writer comes (and its end only once that writer has gone), as a blocking open would
    // wait for one.
    file = MakePosixFile(fd, described && S_ISFIFO(info.st_mode), sync_);
    return {};
  }

  // A duplicate of descriptor 0; its file status flags are shared with whoever gave the program
  // its standard input, so they stay as they are.
  HostError OpenStandardInput(std::unique_ptr<HostFile>& file) override {
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Errno();
    struct stat info;
    const bool pollFirst =
        fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
    file = MakePosixFile(fd, pollFirst, sync_);
    return {};
  }

  HostError ProbeRead(const HostPath& path) override {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return Errno();
    if (S_ISDIR(info.st_mode)) return ErrorFor(RuleFinding::kIsADirectory);
    // Opening a FIFO lets a writer that waits for a reader go on, and what it writes before the
    // source is opened again goes with the pipe once this is closed: a FIFO, and a device (whose
    // open may do anything), is tested without being opened.
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
      return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? HostError{} : Errno();
    }
    const Descriptor opened(OpenRetried(path.c_str(), O_RDONLY | kOpenFlags));
    return opened.IsOpen() ? HostError{} : Errno();
  }

  HostError Unlink(const HostPath& path) override {
    return unlink(path.c_str()) == 0 ? HostError{} : Errno();
  }

  HostError SyncDirectory(const HostPath& directory) override {
    const Descriptor opened(OpenRetried(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsOpen()) return errno == ENOENT ? HostError{} : Errno();
    return PosixError(sync_.Sync(opened.Get()));
  }

  HostError SyncFileSystem(const HostPath& path) override {
    const Descriptor directory(
        OpenRetried(Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsOpen()) return Errno();
    return quirefold::SyncFileSystem(directory.Get()) == 0 ? HostError{} : Errno();
  }

  // O_TMPFILE, else a name made with mkostemp and unlinked at once.
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override {
    // Nameless, readable by this run alone; where the host makes no nameless file, named for a
    // moment only.
    int fd = OpenNamelessFile(directory);
    if (fd < 0) {
      std::string pattern = Join(directory, ".quirefold-XXXXXX");
      fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) return Errno();
      unlink(pattern.c_str());
    }
    file = MakePosixFile(fd, false, sync_);
    return {};
  }

  bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps, int milliseconds) override {
    std::array<struct pollfd, 1 + FileServices::kMostWakeUps> ready{};
    nfds_t count = 0;
    if (file != nullptr) ready[count++] = {DescriptorOf(*file), POLLIN, 0};
    const nfds_t first = count;
    // poll passes over a negative descriptor, kNoWaitable's among them.
    for (const Waitable wakeUp : wakeUps.first(std::min(wakeUps.size(), ready.size() - first))) {
      ready[count++] = {static_cast<int>(wakeUp), POLLIN, 0};
    }
    // Interrupted, it ends as well: the signal is the caller's to act on.
    if (poll(ready.data(), count, milliseconds) <= 0) return false;
    return std::any_of(ready.begin() + first, ready.begin() + count,
                       [](const struct pollfd& p) { return p.revents != 0; });
  }

  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override {
    RunSideBySide(count, work);
  }

  std::string Words(const HostError& error) const override {
    return error.code != 0 ? std::strerror(error.code) : "";
  }

  HostError ErrorFor(RuleFinding finding) const override {
    switch (finding) {
      case RuleFinding::kNoSuchFile:
      case RuleFinding::kNoSuchDirectory: return PosixError(ENOENT);
      case RuleFinding::kNotADirectory: return PosixError(ENOTDIR);
      case RuleFinding::kIsADirectory: return PosixError(EISDIR);
    }
    return PosixError(EIO);
  }

  HostPath TemporaryDirectory() override { return "/tmp"; }

  HostError MakeUnnamed(const HostPath& directory, std::string_view stem,
                        std::unique_ptr<HostFile>& file, HostPath& temporary) override {
    temporary.clear();
    if (const int fd = OpenNamelessFile(directory); fd >= 0) {
      if (CanLinkNamelessFile(fd)) {
        file = MakePosixFile(fd, false, sync_);
        return {};
      }
      close(fd);  // it could never be given a name here
    }
    // A temporary its run holds locked, so that a later run tells a kill's leavings from it: the
    // first slot free, a leaving in it removed first.
    constexpr int kMade = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
      std::string path = Join(directory, TemporaryName(stem, slot));
      Descriptor made(OpenRetried(path.c_str(), kMade, 0600));
      int failure = made.IsOpen() ? 0 : errno;
      if (failure == EEXIST && RemoveIfStale(path)) {
        made.Reset(OpenRetried(path.c_str(), kMade, 0600));
        failure = made.IsOpen() ? 0 : errno;
      }
      if (failure == EEXIST) continue;
      if (failure != 0) return PosixError(failure);
      struct stat named;
      struct stat opened;
      // Removed by a run that took it for a leaving before it was locked: another slot.
      if (flock(made.Get(), LOCK_EX | LOCK_NB) != 0 || lstat(path.c_str(), &named) != 0 ||
          fstat(made.Get(), &opened) != 0 || named.st_ino != opened.st_ino) {
        continue;
      }
      temporary = std::move(path);
      file = MakePosixFile(made.Release(), false, sync_);
      return {};
    }
    return PosixError(EEXIST);
  }

  HostError GiveName(HostFile& file, const HostPath& temporary, const HostPath& path) override {
    const int fd = DescriptorOf(file);
    // Read when first needed, not at every start: only a page 68 made new takes it.
    if (!umask_) umask_ = CurrentUmask();
    if (fchmod(fd, 0666 & ~*umask_) != 0) return Errno();
    if (temporary.empty()) return LinkNamelessFile(fd, path) == 0 ? HostError{} : Errno();
    // A second name, then the temporary's goes; where the file system has no links, a rename
    // that never replaces.
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Errno();
    if (RenameNoReplace(temporary, path) == 0) return {};
    if (errno != ENOSYS && errno != EINVAL) return Errno();
    // Neither: the name is looked at, then taken; another run could come in between only on
    // such a file system.
    if (EntryExists(path)) return PosixError(EEXIST);
    return rename(temporary.c_str(), path.c_str()) == 0 ? HostError{} : Errno();
  }

  // Each slot is looked at by its name: a directory of many thousands of names is not read.
  void RemoveStaleUnnamed(const HostPath& directory, std::string_view stem) override {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
      RemoveIfStale(Join(directory, TemporaryName(stem, slot)));
    }
  }

  PosixSync& SyncCall() { return sync_; }

 private:
  std::string currentDirectory_;
  std::optional<mode_t> umask_;  // as the program found it
  PosixSync sync_;
};

}  // namespace

std::string TemporaryName(std::string_view stem, int slot) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06d", slot);
  return "." + std::string(stem) + "." + digits;
}

std::unique_ptr<FileHost> MakePosixFileHost(std::string currentDirectory, PosixSync** sync) {
  auto host = std::make_unique<PosixFileHost>(std::move(currentDirectory));
  if (sync != nullptr) *sync = &host->SyncCall();
  return host;
}

}  // namespace quirefold
