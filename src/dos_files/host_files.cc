#include "dos_files/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/host_errors.h"
#include "dos_files/host_paths.h"
#include "dos_files/side_by_side.h"

namespace quirefold {

namespace {

constexpr int kFirstHandle = 5;  // DOS gives 0-4 to the standard devices
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Written data is handed to the disk every so many bytes, so that the commit finds little left.
constexpr uint64_t kWritebackStep = 8u << 20;
// A copy between files is asked of the host in pieces of at most this.
constexpr uint64_t kCopyPiece = 64u << 20;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kAppendWindow = 128;

int WriteAll(int fd, const uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return DosError(errno);
    }
    if (written == 0) return error_number::kDiskFull;  // no room left for even one byte
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Starts the disk writes of what the file holds, without waiting for them.
void StartWriteback(int fd) {
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

struct HostFiles::State {
  enum class Mode { kRead, kWrite, kAppend, kScratch };
  struct OpenFile {
    int fd = -1;
    Mode mode = Mode::kRead;
    std::string name;  // as opened, for LastFailure
    // A source asked whether a byte is there before each read: standard input from a pipe or a
    // terminal (blocking, and its flags are not the program's to change), and a FIFO, whose
    // read answers the end at once while no writer has opened it yet.
    bool pollFirst = false;
    dev_t device = 0;
    ino_t inode = 0;
    // Reading: bytes [begin, end) are read ahead. Writing: bytes [0, end) wait to be written.
    std::unique_ptr<uint8_t[]> buffer;  // kBufferSize bytes, from the first use
    std::size_t begin = 0;
    std::size_t end = 0;
    uint64_t sinceWriteback = 0;  // bytes written since the disk writes were last started
    // A scratch file: nameless (O_TMPFILE), so that it can be given a name, in the directory
    // of this identity; and whether it goes to the disk as it grows, as the file it is for
    // would (EarmarkScratch).
    dev_t directoryDevice = 0;
    ino_t directoryInode = 0;
    bool nameless = false;
    bool forFile = false;
    bool created = false;  // writing: no file of that name existed
    // Appending: the file did not exist before this run, so that putting it back removes it.
    bool absentBefore = false;
    // Writing: where the file is, so that it can be put on the disk once closed.
    std::string hostPath;
    // Appending: what the file held from where writing started, to put back after a failure.
    bool touched = false;  // bytes have gone to the host file
    off_t originalLength = 0;
    off_t start = 0;
    std::array<uint8_t, kAppendWindow> saved{};  // bytes [start, originalLength)
  };
  // A file written and closed since the last commit. A closed file keeps no host descriptor:
  // the commit opens it again by its path (the same file, by identity) to put it on the disk.
  struct Written {
    std::string name;  // as opened, for LastFailure
    std::string hostPath;
    dev_t device = 0;
    ino_t inode = 0;
    bool synced = false;  // the file itself is on the disk; its new name may not be
    bool created = false;
  };

  std::string currentDirectory;
  std::unique_ptr<uint8_t[]> spareBuffer;  // of a file closed
  std::vector<OpenFile> files;  // index + kFirstHandle is the handle; fd -1 is a free entry
  std::vector<Written> written;
  int (*syncCall)(int) = &fsync;
  mutable std::mutex syncOrder;
  FileFailure failure;

  // The file's buffer: one handed back by a file closed before, else a new one. At most one
  // page file is open at a time, so the run needs few.
  uint8_t* BufferOf(OpenFile& file) {
    if (!file.buffer) {
      file.buffer = spareBuffer ? std::move(spareBuffer)
                                : std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    }
    return file.buffer.get();
  }

  // Ends a service call: a failure keeps the name it concerned and the host's reason.
  int Noted(int error, std::string_view name) {
    if (error > 0) {
      const char* reason = HostReasonOfCall();
      failure = FileFailure{std::string(name), HostErrorOfCall(), reason != nullptr ? reason : ""};
    }
    return error;
  }

  // One read of a source: kNotReadyYet when one that is not a regular file has nothing yet.
  int ReadSome(OpenFile& file, uint8_t* into, std::size_t capacity, std::size_t& count) {
    count = 0;
    if (file.pollFirst) {
      struct pollfd ready = {file.fd, POLLIN, 0};
      int answer;
      do answer = poll(&ready, 1, 0);
      while (answer < 0 && errno == EINTR);
      if (answer == 0) return kNotReadyYet;
    }
    ssize_t got;
    do got = read(file.fd, into, capacity);
    while (got < 0 && errno == EINTR);
    if (got < 0) return errno == EAGAIN ? kNotReadyYet : Noted(DosError(errno), file.name);
    count = static_cast<std::size_t>(got);
    return 0;
  }

  // The sync call (fsync unless a test watches it); a watching call is made one at a time.
  int CallSync(int fd) const {
    if (syncCall == &fsync) return fsync(fd);
    const std::lock_guard<std::mutex> one(syncOrder);
    return syncCall(fd);
  }

  // fsync, where the file has anything to sync: devices and pipes answer EINVAL. The host's
  // errno, or 0.
  int SyncFileErrno(int fd) const {
    if (CallSync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
  }
  int SyncFile(int fd) {
    const int hostError = SyncFileErrno(fd);
    return hostError == 0 ? 0 : DosError(hostError);
  }

  // Puts the file system holding `hostPath` on the disk, the file at `hostPath` included.
  static int SyncFileSystemErrno(const std::string& hostPath) {
    const int fd = open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int hostError = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    return hostError;
  }

  // Puts a closed file on the disk through a descriptor of its own. Should the name no longer
  // reach the file written (renamed, or refused to us), the whole file system is synced. The
  // host's errno, or 0; it changes nothing of the service, so that several run side by side.
  int SyncWrittenErrno(const Written& file) const {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(file.hostPath.c_str(), O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES) fd = open(file.hostPath.c_str(), O_WRONLY | kFlags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return 0;  // removed: nothing to keep
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_dev != file.device ||
        info.st_ino != file.inode) {
      if (fd >= 0) close(fd);
      return SyncFileSystemErrno(file.hostPath);
    }
    const int hostError = SyncFileErrno(fd);
    close(fd);
    return hostError;
  }

  // A new name is on the disk once its directory is.
  int SyncDirectoryOf(const std::string& hostPath) {
    const int fd = open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : DosError(errno);
    const int error = SyncFile(fd);
    close(fd);
    return error;
  }

  std::size_t OpenForWritingCount() const {
    std::size_t count = 0;
    for (const OpenFile& file : files) {
      if (file.fd >= 0 && (file.mode == Mode::kWrite || file.mode == Mode::kAppend)) ++count;
    }
    return count;
  }

  // Room for one more entry, made before a host descriptor is taken, so that nothing after
  // the open can fail to record it.
  void MakeRoom(bool forWriting) {
    if (files.size() == files.capacity()) files.reserve(files.size() + 8);
    if (forWriting) written.reserve(written.size() + OpenForWritingCount() + 1);
  }

  OpenFile* Find(int handle) {
    if (handle < kFirstHandle) return nullptr;
    const auto index = static_cast<std::size_t>(handle - kFirstHandle);
    if (index >= files.size() || files[index].fd < 0) return nullptr;
    return &files[index];
  }

  // Never reallocates after MakeRoom.
  int Add(OpenFile file) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].fd < 0) {
        files[i] = std::move(file);
        return static_cast<int>(i) + kFirstHandle;
      }
    }
    files.push_back(std::move(file));
    return static_cast<int>(files.size()) - 1 + kFirstHandle;
  }

  // A write target (`info` from its stat) must not be a file open for reading (the source,
  // whatever name reached it).
  bool OpenForReading(const struct stat& info) const {
    for (const OpenFile& file : files) {
      if (file.fd >= 0 && file.mode == Mode::kRead && file.device == info.st_dev &&
          file.inode == info.st_ino) {
        return true;
      }
    }
    return false;
  }

  // Opens a page file: created (or cut to length 0) for kWrite, created when missing for
  // kAppend. Only a regular file is written: a FIFO would take the text and lose it, or hold
  // the open until a reader came; a socket or a device is no page either.
  int OpenForWriting(std::string_view dosName, Mode mode, int& handle) {
    std::string hostPath;
    bool isDirectory = false;
    bool found = false;
    if (int error = ResolveDosName(currentDirectory, dosName, true, hostPath, isDirectory, &found);
        error != 0) {
      return error;
    }
    if (isDirectory) return error_number::kBadFileName;
    // A name the lookup did not find is made new: no file of it to look at.
    struct stat info;
    const bool existed = found && stat(hostPath.c_str(), &info) == 0;
    if (existed && S_ISDIR(info.st_mode)) return DosError(EISDIR);
    if (existed && !S_ISREG(info.st_mode)) return NotRegularFile();
    if (existed && OpenForReading(info)) return error_number::kFileAlreadyOpen;
    OpenFile file;
    file.mode = mode;
    file.name = dosName;
    MakeRoom(true);
    // Without blocking, so that a name that became a FIFO meanwhile cannot hold the open.
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    if (mode == Mode::kAppend) {
      // Made here only where no file of the name exists, so that it is known to be this run's.
      fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
      file.created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = open(hostPath.c_str(), O_RDWR | kFlags);
    } else {
      fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kFlags, 0666);
      file.created = !existed;
    }
    if (fd < 0) return errno == ENXIO ? NotRegularFile() : DosError(errno);  // ENXIO: no reader
    const bool described = fstat(fd, &info) == 0;
    if (!described || !S_ISREG(info.st_mode)) {
      const int error = errno;
      close(fd);
      return described ? NotRegularFile() : DosError(error);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.hostPath = std::move(hostPath);
    handle = Add(std::move(file));
    return 0;
  }

  static int NotRegularFile() {
    return RefuseWithReason(error_number::kPathFileAccessError, "not a regular file");
  }

  // Takes the appender's lock and finds where writing starts, keeping what it will overwrite.
  // kNotReadyYet while another appender holds the lock: the caller waits and asks again, so
  // that the wait never blocks where keys and signals cannot act. Also kNotReadyYet when the
  // name no longer leads to the file once it is locked: the run that held it removed the file it
  // had made, and the name is opened again.
  int StartAppend(OpenFile& file) {
    while (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return kNotReadyYet;
      if (errno == EINVAL || errno == EOPNOTSUPP) break;  // a file that takes no locks
      return DosError(errno);
    }
    struct stat info;
    if (fstat(file.fd, &info) != 0) return DosError(errno);
    if (!NameLeadsTo(file.hostPath, info)) return kNotReadyYet;
    // Made by this run and still empty: another run may have locked it first, but left nothing.
    file.absentBefore = file.created && info.st_size == 0;
    file.originalLength = info.st_size;
    file.start = info.st_size;
    const off_t window = std::min<off_t>(info.st_size, kAppendWindow);
    std::array<uint8_t, kAppendWindow> tail{};
    const ssize_t got = window > 0 ? pread(file.fd, tail.data(), static_cast<std::size_t>(window),
                                           info.st_size - window)
                                   : 0;
    if (got < 0) return DosError(errno);
    if (got != window) return error_number::kDeviceIoError;  // the file changed under the lock
    if (const void* mark = std::memchr(tail.data(), kCtrlZ, static_cast<std::size_t>(got))) {
      const auto at = static_cast<const uint8_t*>(mark) - tail.data();
      file.start = info.st_size - window + at;
      std::copy(tail.begin() + at, tail.begin() + got, file.saved.begin());
    }
    if (lseek(file.fd, file.start, SEEK_SET) < 0) return DosError(errno);
    return 0;
  }

  static bool NameLeadsTo(const std::string& hostPath, const struct stat& file) {
    struct stat named;
    return stat(hostPath.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
           named.st_ino == file.st_ino;
  }

  // A file this run made goes again, by its name where that still leads to it. The lock is
  // still held, so a run waiting for it finds the name gone once it has the lock, and opens
  // again (StartAppend).
  int Remove(OpenFile& file) {
    file.absentBefore = false;
    file.touched = false;
    struct stat info;
    if (fstat(file.fd, &info) != 0 || !NameLeadsTo(file.hostPath, info)) return 0;
    if (unlink(file.hostPath.c_str()) != 0) return DosError(errno);
    return SyncDirectoryOf(file.hostPath);
  }

  // The appended file back as it was when opened: cut to its length, the bytes from where
  // writing started written back, and on the disk; or, made by this run, removed.
  int PutBack(OpenFile& file) {
    if (file.absentBefore) return Remove(file);
    if (!file.touched) return 0;
    int error = 0;
    if (ftruncate(file.fd, file.originalLength) != 0) error = DosError(errno);
    const auto count = static_cast<std::size_t>(file.originalLength - file.start);
    if (error == 0 && count > 0) {
      const ssize_t put = pwrite(file.fd, file.saved.data(), count, file.start);
      if (put < 0) error = DosError(errno);
      if (put >= 0 && static_cast<std::size_t>(put) != count) error = error_number::kDiskFull;
    }
    if (error == 0) error = SyncFile(file.fd);
    file.touched = false;
    return error;
  }

  int Flush(OpenFile& file) {
    if (file.mode == Mode::kRead || file.end == 0) return 0;
    const std::size_t count = file.end;
    if (file.mode == Mode::kScratch) {
      // A scratch file's bytes are still wanted after a failure: it is cut back to where it
      // stood and they wait to be written whole, so that the next flush fails as this one did
      // and tells why.
      const off_t at = lseek(file.fd, 0, SEEK_CUR);
      const int error = Put(file, file.buffer.get(), count);
      if (error == 0) {
        file.end = 0;
      } else if (at >= 0 && ftruncate(file.fd, at) == 0) {
        lseek(file.fd, at, SEEK_SET);
      }
      return error;
    }
    file.end = 0;  // what fails to be written is not offered again
    return Put(file, file.buffer.get(), count);
  }

  // Writes past the buffer; a file (not the scratch) goes to the disk as it grows.
  int Put(OpenFile& file, const uint8_t* data, std::size_t count) {
    file.touched = true;
    if (int error = WriteAll(file.fd, data, count); error != 0) return error;
    Wrote(file, count);
    return 0;
  }

  // A file (not a plain scratch file) goes to the disk as it grows.
  void Wrote(OpenFile& file, uint64_t count) {
    if (file.mode == Mode::kScratch && !file.forFile) return;
    if ((file.sinceWriteback += count) >= kWritebackStep) {
      StartWriteback(file.fd);
      file.sinceWriteback = 0;
    }
  }

  // Appends bytes [offset, offset + count) of the scratch file `from` to `file`: the host copies
  // them where it can, else they are read and written.
  int Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file) {
    file.touched = true;
    bool copies = true;
    std::vector<uint8_t> bounce;
    while (count > 0) {
      auto in = static_cast<off_t>(offset);
      const auto piece = static_cast<std::size_t>(std::min(count, kCopyPiece));
      ssize_t moved = -1;
      if (copies) {
        moved = copy_file_range(from.fd, &in, file.fd, nullptr, piece, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
          copies = false;  // this pair of files is copied by hand
          continue;
        }
        if (moved < 0) return DosError(errno);
      } else {
        if (bounce.empty()) bounce.resize(std::min(piece, kBufferSize));
        do moved = pread(from.fd, bounce.data(), std::min(piece, bounce.size()), in);
        while (moved < 0 && errno == EINTR);
        if (moved < 0) return DosError(errno);
        if (int error = WriteAll(file.fd, bounce.data(), static_cast<std::size_t>(moved));
            error != 0) {
          return error;
        }
      }
      if (moved == 0) return error_number::kDeviceIoError;  // the scratch file came back short
      offset += static_cast<uint64_t>(moved);
      count -= static_cast<uint64_t>(moved);
      Wrote(file, static_cast<uint64_t>(moved));
    }
    return 0;
  }

  // A new scratch file in the current directory, else in the host's temporary directory.
  int MakeScratch(int& handle) {
    OpenFile file;
    file.mode = Mode::kScratch;
    MakeRoom(false);
    // Nameless, with the mode a created file gets, should it be given a name.
    int fd = open(currentDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    int error = errno;
    std::string where = currentDirectory;  // a scratch file is named by its directory
    struct stat info;
    if (fd >= 0 && stat(currentDirectory.c_str(), &info) == 0) {
      file.nameless = true;
      file.directoryDevice = info.st_dev;
      file.directoryInode = info.st_ino;
    }
    for (const std::string& directory : {currentDirectory, std::string("/tmp")}) {
      if (fd >= 0) break;
      where = directory;
      std::string pattern = JoinHost(directory, ".quirefold-XXXXXX");
      fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (fd >= 0) {
        unlink(pattern.c_str());
      } else {
        error = errno;
      }
    }
    if (fd < 0) return Noted(DosError(error), where);
    file.fd = fd;
    file.name = where;
    handle = Add(std::move(file));
    return 0;
  }

  // Whether the file `dosName` (there or not) stands in the directory the nameless scratch file
  // was made in; its host path in `hostPath`. Without `hostPath` the file itself is not looked
  // up: where it stands is all that is asked.
  bool InDirectoryOf(const OpenFile& scratch, std::string_view dosName,
                     std::string* hostPath = nullptr) {
    std::string path;
    std::string directoryPath;
    if (hostPath == nullptr) {
      if (ResolveDosDirectory(currentDirectory, dosName, true, directoryPath) != 0) return false;
    } else {
      bool isDirectory = false;
      if (ResolveDosName(currentDirectory, dosName, true, path, isDirectory) != 0 || isDirectory)
        return false;
      directoryPath = DirectoryOf(path);
    }
    struct stat directory;
    if (stat(directoryPath.c_str(), &directory) != 0 ||
        directory.st_dev != scratch.directoryDevice || directory.st_ino != scratch.directoryInode) {
      return false;
    }
    if (hostPath != nullptr) *hostPath = std::move(path);
    return true;
  }

  // Ends a handle: buffered output written. A file written is closed at once and put on the
  // disk at the next commit; a file appended to is put on the disk (or, failing that, back as
  // it was) before its lock goes.
  int Release(OpenFile& file) {
    int error = Flush(file);
    bool keep = false;  // to be committed: MakeRoom left room for it
    if (file.mode == Mode::kAppend) {
      if (error == 0) error = SyncFile(file.fd);
      if (error != 0) PutBack(file);
      keep = error == 0 && file.created;
    } else if (file.mode == Mode::kWrite) {
      StartWriteback(file.fd);
      keep = true;
    }
    if (close(file.fd) != 0 && errno != EINTR && error == 0 && file.mode != Mode::kRead) {
      error = DosError(errno);
    }
    if (keep) {
      written.push_back(Written{std::move(file.name), std::move(file.hostPath), file.device,
                                file.inode, file.mode == Mode::kAppend, file.created});
    }
    if (!spareBuffer) spareBuffer = std::move(file.buffer);
    file = OpenFile{};
    return error;
  }
};

HostFiles::HostFiles(std::string currentDirectory) : state_(std::make_unique<State>()) {
  state_->currentDirectory = std::move(currentDirectory);
}

HostFiles::~HostFiles() {
  for (State::OpenFile& file : state_->files) {
    if (file.fd >= 0) state_->Release(file);
  }
}

void HostFiles::SetSyncCall(int (*call)(int fd)) {
  state_->syncCall = call != nullptr ? call : &fsync;
}

int HostFiles::OpenRead(std::string_view dosName, uint8_t, int& handle) {
  BeginHostCall();
  auto fail = [&](int error) { return state_->Noted(error, dosName); };
  std::string hostPath;
  bool isDirectory = false;
  if (int error = ResolveDosName(state_->currentDirectory, dosName, false, hostPath, isDirectory);
      error != 0) {
    return fail(error);
  }
  if (isDirectory) return fail(DosError(EISDIR));
  State::OpenFile file;
  file.mode = State::Mode::kRead;
  file.name = dosName;
  state_->MakeRoom(false);
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(DosError(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return fail(DosError(EISDIR));  // DOS opens no directory as a file
  }
  // O_NONBLOCK so that opening a fifo cannot hang. A regular file then reads as usual; a pipe,
  // a terminal or a device stays non-blocking, so that a read that would wait answers
  // kNotReadyYet and the program waits for it where it can still act on keys and signals.
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  file.fd = fd;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  // A FIFO no writer has opened yet reads as its end; asked first, it has nothing to give
  // until a writer comes (and its end only once that writer has gone), as a blocking open
  // would wait for one.
  file.pollFirst = S_ISFIFO(info.st_mode);
  handle = state_->Add(std::move(file));
  return 0;
}

bool HostFiles::CanOpenRead(std::string_view dosName, uint8_t shareMode) {
  std::string hostPath;
  bool isDirectory = false;
  struct stat info;
  // Opening a FIFO lets a writer that waits for a reader go on, and what it writes before the
  // source is opened again goes with the pipe once this is closed: a FIFO, and a device (whose
  // open may do anything), is tested without being opened.
  if (ResolveDosName(state_->currentDirectory, dosName, false, hostPath, isDirectory) == 0 &&
      !isDirectory && stat(hostPath.c_str(), &info) == 0 &&
      (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    return faccessat(AT_FDCWD, hostPath.c_str(), R_OK, AT_EACCESS) == 0;
  }
  return FileServices::CanOpenRead(dosName, shareMode);
}

int HostFiles::OpenStandardInput(int& handle) {
  BeginHostCall();
  auto fail = [&](int error) { return state_->Noted(error, "-"); };
  State::OpenFile file;
  file.mode = State::Mode::kRead;
  file.name = "-";
  state_->MakeRoom(false);
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(DosError(errno));
  // Its file status flags are shared with whoever gave the program its standard input, so they
  // stay as they are.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return fail(DosError(EISDIR));
  }
  file.fd = fd;
  // A redirected file is the source as much as one opened by name: no page may overwrite it.
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.pollFirst = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
  handle = state_->Add(std::move(file));
  return 0;
}

int HostFiles::Create(std::string_view dosName, int& handle) {
  BeginHostCall();
  return state_->Noted(state_->OpenForWriting(dosName, State::Mode::kWrite, handle), dosName);
}

int HostFiles::OpenAppend(std::string_view dosName, int& handle) {
  BeginHostCall();
  if (int error = state_->OpenForWriting(dosName, State::Mode::kAppend, handle); error != 0) {
    return state_->Noted(error, dosName);
  }
  State::OpenFile& file = *state_->Find(handle);
  if (int error = state_->StartAppend(file); error != 0) {
    if (error == kNotReadyYet) {
      // Nothing was written and nothing is to be synced: the handle just goes.
      close(file.fd);
      file = State::OpenFile{};
      return kNotReadyYet;
    }
    state_->Release(file);
    return state_->Noted(error, dosName);
  }
  return 0;
}

int HostFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  BeginHostCall();
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || file->mode != State::Mode::kRead) return error_number::kBadHandle;
  if (file->begin == file->end && capacity < kBufferSize) {
    // Small requests are served from a read-ahead buffer, never one system call per byte.
    std::size_t got = 0;
    if (int error = state_->ReadSome(*file, state_->BufferOf(*file), kBufferSize, got);
        error != 0) {
      return error;
    }
    file->begin = 0;
    file->end = got;
  }
  if (file->begin < file->end) {
    count = std::min(capacity, file->end - file->begin);
    std::memcpy(buffer, file->buffer.get() + file->begin, count);
    file->begin += count;
    return 0;
  }
  return state_->ReadSome(*file, buffer, capacity, count);
}

int HostFiles::ReadinessDescriptor(int handle) {
  State::OpenFile* file = state_->Find(handle);
  return file != nullptr && file->mode == State::Mode::kRead ? file->fd : -1;
}

int HostFiles::Write(int handle, const uint8_t* data, std::size_t count) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || file->mode == State::Mode::kRead) return error_number::kBadHandle;
  if (file->end + count > kBufferSize) {
    if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  }
  if (count >= kBufferSize) return state_->Noted(state_->Put(*file, data, count), file->name);
  std::memcpy(state_->BufferOf(*file) + file->end, data, count);
  file->end += count;
  return 0;
}

int HostFiles::Close(int handle) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return error_number::kBadHandle;
  const std::string name = file->name;
  return state_->Noted(state_->Release(*file), name);
}

int HostFiles::CloseAll() {
  BeginHostCall();
  int first = 0;
  std::string firstName;
  for (State::OpenFile& file : state_->files) {
    if (file.fd < 0 || file.mode == State::Mode::kScratch) continue;
    std::string name = file.name;
    if (int error = state_->Release(file); error != 0 && first == 0) {
      first = error;
      firstName = std::move(name);
    }
  }
  return state_->Noted(first, firstName);
}

int HostFiles::CommitAll() {
  BeginHostCall();
  int first = 0;
  std::string firstName;  // of the file or directory that failed first
  auto note = [&first, &firstName](int error, const std::string& name) {
    if (error != 0 && first == 0) {
      first = error;
      firstName = name;
    }
  };
  for (State::OpenFile& file : state_->files) {
    if (file.fd < 0 || (file.mode != State::Mode::kWrite && file.mode != State::Mode::kAppend))
      continue;
    int error = state_->Flush(file);
    if (error == 0) error = state_->SyncFile(file.fd);
    note(error, file.name);
  }
  // The files first, side by side, so that the device's cache flushes they ask for are
  // shared; then the directories that got new names (pages go to one directory). The first
  // failure in that order is the one reported, as one after the other.
  std::vector<int> failures(state_->written.size(), 0);
  RunSideBySide(failures.size(), [&](std::size_t i) {
    if (!state_->written[i].synced) failures[i] = state_->SyncWrittenErrno(state_->written[i]);
  });
  for (std::size_t i = 0; i < failures.size(); ++i) {
    // Descriptors ran short with several at once: this one again, alone.
    if (failures[i] == EMFILE || failures[i] == ENFILE) {
      failures[i] = state_->SyncWrittenErrno(state_->written[i]);
    }
    if (failures[i] != 0) note(DosError(failures[i]), state_->written[i].name);
  }
  const std::string* lastDirectory = nullptr;
  for (const State::Written& file : state_->written) {
    if (!file.created) continue;
    if (lastDirectory != nullptr && DirectoryOf(*lastDirectory) == DirectoryOf(file.hostPath))
      continue;
    note(state_->SyncDirectoryOf(file.hostPath), DirectoryOf(file.hostPath));
    lastDirectory = &file.hostPath;
  }
  state_->written.clear();
  return state_->Noted(first, firstName);
}

FileFailure HostFiles::LastFailure() const {
  return state_->failure;
}

int HostFiles::AbandonAppends() {
  int first = 0;
  for (State::OpenFile& file : state_->files) {
    if (file.fd < 0 || file.mode != State::Mode::kAppend) continue;
    file.end = 0;  // buffered text is dropped, not written
    if (int error = state_->PutBack(file); error != 0 && first == 0) first = error;
    close(file.fd);  // the lock goes with it
    file = State::OpenFile{};
  }
  return first;
}

FileIdentity HostFiles::IdentifyFile(std::string_view dosName) {
  std::string hostPath;
  bool isDirectory = false;
  struct stat info;
  if (ResolveDosName(state_->currentDirectory, dosName, false, hostPath, isDirectory) != 0 ||
      isDirectory || stat(hostPath.c_str(), &info) != 0) {
    return {};
  }
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

FileIdentity HostFiles::IdentifyHandle(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return {};
  return FileIdentity{static_cast<uint64_t>(file->device), static_cast<uint64_t>(file->inode)};
}

int HostFiles::CreateScratch(int& handle) {
  BeginHostCall();
  return state_->MakeScratch(handle);
}

void HostFiles::EarmarkScratch(int scratch, std::string_view dosName) {
  State::OpenFile* file = state_->Find(scratch);
  if (file == nullptr || file->mode != State::Mode::kScratch || !file->nameless) return;
  file->forFile = state_->InDirectoryOf(*file, dosName);
}

int HostFiles::AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  State::OpenFile* from = state_->Find(scratch);
  if (file == nullptr ||
      (file->mode != State::Mode::kWrite && file->mode != State::Mode::kAppend) ||
      from == nullptr || from->mode != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  if (int error = state_->Flush(*from); error != 0) {
    // The file-size limit met by the scratch file is the page's: those bytes were its.
    return state_->Noted(error, HostErrorOfCall() == EFBIG ? file->name : from->name);
  }
  if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  return state_->Noted(state_->Copy(*from, offset, count, *file), file->name);
}

bool HostFiles::LinkScratch(int scratch, uint64_t length, std::string_view dosName, int& handle) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(scratch);
  if (file == nullptr || file->mode != State::Mode::kScratch || !file->nameless) return false;
  // Only into the directory it was made in: its owner, group and mode are then those a file
  // created there gets.
  std::string hostPath;
  if (!state_->InDirectoryOf(*file, dosName, &hostPath)) return false;
  state_->MakeRoom(true);
  if (state_->Flush(*file) != 0 || ftruncate(file->fd, static_cast<off_t>(length)) != 0) {
    return false;
  }
  // Locked before it has a name, so that another appender waits until it is on the disk.
  if (flock(file->fd, LOCK_EX | LOCK_NB) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return false;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(file->fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hostPath.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
      (errno == EEXIST || linkat(file->fd, "", AT_FDCWD, hostPath.c_str(), AT_EMPTY_PATH) != 0)) {
    flock(file->fd, LOCK_UN);
    return false;  // a file of that name came meanwhile, or the host links none
  }
  struct stat info;
  if (fstat(file->fd, &info) == 0) {
    file->device = info.st_dev;
    file->inode = info.st_ino;
  }
  lseek(file->fd, static_cast<off_t>(length), SEEK_SET);
  // From here it is the file, appended to as OpenAppend leaves it: created, and written from
  // its start, so that a failure puts it back as a new file is put back.
  file->mode = State::Mode::kAppend;
  file->name = dosName;
  file->hostPath = std::move(hostPath);
  file->created = true;
  file->absentBefore = true;
  file->touched = true;
  file->originalLength = 0;
  file->start = 0;
  file->nameless = false;
  handle = scratch;
  return true;
}

int HostFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                      std::size_t& count) {
  BeginHostCall();
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || file->mode != State::Mode::kScratch) return error_number::kBadHandle;
  if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  ssize_t got;
  do got = pread(file->fd, buffer, capacity, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  if (got < 0) return state_->Noted(DosError(errno), file->name);
  count = static_cast<std::size_t>(got);
  return 0;
}

}  // namespace quirefold
