#include "dos_files/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "console/text.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_names.h"

namespace quirefold {

namespace {

constexpr int kFirstHandle = 5;  // DOS gives 0-4 to the standard devices
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Files closed after writing keep their host descriptor until the next commit so that the
// commit can sync them; beyond this many the oldest is synced at once.
constexpr std::size_t kMaxUncommitted = 96;
// Written data is handed to the disk every so many bytes, so that the commit finds little left.
constexpr uint64_t kWritebackStep = 8u << 20;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr std::size_t kAppendWindow = 128;

// The host's errno behind the first host error of the service call under way, for LastFailure;
// each call starts with 0.
int call_host_error = 0;

void BeginCall() {
  call_host_error = 0;
}

// The one place where host errors become DOS error numbers. `missingIsDirectory`: a missing
// entry is a directory of the path rather than the file itself.
int DosError(int hostErrno, bool missingIsDirectory = false) {
  if (call_host_error == 0) call_host_error = hostErrno;
  switch (hostErrno) {
    case ENOENT:
      return missingIsDirectory ? error_number::kPathNotFound : error_number::kFileNotFound;
    case ENOTDIR:
    case ELOOP: return error_number::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return error_number::kPermissionDenied;
    case EISDIR: return error_number::kPathFileAccessError;
    case EMFILE:
    case ENFILE: return error_number::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return error_number::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return error_number::kBadFileName;
    default: return error_number::kDeviceIoError;
  }
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that `name` means: itself if it exists, else the first in byte
// order that matches without regard to case. Sets `error` when the directory cannot be read.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name,
                                     int& error) {
  error = 0;
  if (EntryExists(JoinHost(directory, name))) return name;
  DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) {
    error = errno;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (SameDosName(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  closedir(dir);
  return best;
}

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

// fsync, where the file has anything to sync: devices and pipes answer EINVAL.
int SyncFile(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return DosError(errno);
}

}  // namespace

struct HostFiles::State {
  enum class Mode { kRead, kWrite, kScratch };
  struct OpenFile {
    int fd = -1;
    Mode mode = Mode::kRead;
    std::string name;  // as opened, for LastFailure
    // A blocking source that is not a regular file (standard input from a pipe or a terminal,
    // whose flags the program must not change): asked whether a byte is there before each read.
    bool pollFirst = false;
    dev_t device = 0;
    ino_t inode = 0;
    // Reading: bytes [begin, end) are read ahead. Writing: bytes [0, end) wait to be written.
    std::vector<uint8_t> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    uint64_t sinceWriteback = 0;  // bytes written since the disk writes were last started
  };

  std::string currentDirectory;
  std::vector<OpenFile> files;   // index + kFirstHandle is the handle; fd -1 is a free entry
  std::vector<int> uncommitted;  // host descriptors of files closed since the last commit
  FileFailure failure;

  // Ends a service call: a failure keeps the name it concerned and the host's reason.
  int Noted(int error, std::string_view name) {
    if (error > 0) failure = FileFailure{std::string(name), call_host_error};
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

  OpenFile* Find(int handle) {
    if (handle < kFirstHandle) return nullptr;
    const auto index = static_cast<std::size_t>(handle - kFirstHandle);
    if (index >= files.size() || files[index].fd < 0) return nullptr;
    return &files[index];
  }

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

  // The host path a DOS name means. `forCreate`: the name must follow the DOS rules, and a
  // missing file gets its name in upper case. `isDirectory` tells a name that ends in a
  // separator (or is a bare drive): the directory itself.
  int Resolve(std::string_view dosName, bool forCreate, std::string& hostPath, bool& isDirectory) {
    if (dosName.find('\0') != std::string_view::npos) return error_number::kBadFileName;
    if (forCreate && !IsCreatableDosName(dosName)) return error_number::kBadFileName;
    const DosPath path = SplitDosPath(dosName);
    std::string host = path.absolute ? "/" : currentDirectory;
    for (const std::string& directory : path.directories) {
      int error = 0;
      std::optional<std::string> entry = FindEntry(host, directory, error);
      if (!entry) return DosError(error != 0 ? error : ENOENT, true);
      host = JoinHost(host, *entry);
      struct stat info;
      if (stat(host.c_str(), &info) != 0) return DosError(errno, true);
      if (!S_ISDIR(info.st_mode)) return DosError(ENOTDIR);
    }
    isDirectory = path.file.empty();
    if (isDirectory) {
      hostPath = host;
      return 0;
    }
    int error = 0;
    std::optional<std::string> entry = FindEntry(host, path.file, error);
    if (!entry) {
      if (error != 0) return DosError(error, true);
      if (!forCreate) return DosError(ENOENT);
      entry = UpperCase(path.file);
    }
    hostPath = JoinHost(host, *entry);
    return 0;
  }

  // A write target must not be a file open for reading (the source, whatever name reached it).
  bool OpenForReading(const std::string& hostPath) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return false;
    for (const OpenFile& file : files) {
      if (file.fd >= 0 && file.mode == Mode::kRead && file.device == info.st_dev &&
          file.inode == info.st_ino) {
        return true;
      }
    }
    return false;
  }

  int OpenForWriting(std::string_view dosName, int flags, int& handle, int& fd) {
    std::string hostPath;
    bool isDirectory = false;
    if (int error = Resolve(dosName, true, hostPath, isDirectory); error != 0) return error;
    if (isDirectory) return error_number::kBadFileName;
    struct stat info;
    if (stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return DosError(EISDIR);
    if (OpenForReading(hostPath)) return error_number::kFileAlreadyOpen;
    fd = open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return DosError(errno);
    OpenFile file;
    file.fd = fd;
    file.mode = Mode::kWrite;
    file.name = dosName;
    file.buffer.resize(kBufferSize);
    handle = Add(std::move(file));
    return 0;
  }

  int Flush(OpenFile& file) {
    if (file.mode == Mode::kRead || file.end == 0) return 0;
    const std::size_t count = file.end;
    file.end = 0;  // what fails to be written is not offered again
    return Put(file, file.buffer.data(), count);
  }

  // Writes past the buffer; a file (not the scratch) goes to the disk as it grows.
  int Put(OpenFile& file, const uint8_t* data, std::size_t count) {
    if (int error = WriteAll(file.fd, data, count); error != 0) return error;
    if (file.mode == Mode::kWrite && (file.sinceWriteback += count) >= kWritebackStep) {
      StartWriteback(file.fd);
      file.sinceWriteback = 0;
    }
    return 0;
  }

  // Ends a handle: buffered output written; a file written waits for the next commit.
  int Release(OpenFile& file) {
    int error = Flush(file);
    if (file.mode == Mode::kWrite) {
      StartWriteback(file.fd);
      uncommitted.push_back(file.fd);
      if (uncommitted.size() > kMaxUncommitted) {
        if (int e = SyncFile(uncommitted.front()); e != 0 && error == 0) error = e;
        close(uncommitted.front());
        uncommitted.erase(uncommitted.begin());
      }
    } else if (close(file.fd) != 0 && errno != EINTR && error == 0 && file.mode != Mode::kRead) {
      error = DosError(errno);
    }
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
  for (int fd : state_->uncommitted) close(fd);
}

int HostFiles::OpenRead(std::string_view dosName, uint8_t, int& handle) {
  BeginCall();
  auto fail = [&](int error) { return state_->Noted(error, dosName); };
  std::string hostPath;
  bool isDirectory = false;
  if (int error = state_->Resolve(dosName, false, hostPath, isDirectory); error != 0) {
    return fail(error);
  }
  if (isDirectory) return fail(DosError(EISDIR));
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  State::OpenFile file;
  file.fd = fd;
  file.mode = State::Mode::kRead;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.name = dosName;
  file.buffer.resize(kBufferSize);
  handle = state_->Add(std::move(file));
  return 0;
}

int HostFiles::OpenStandardInput(int& handle) {
  BeginCall();
  auto fail = [&](int error) { return state_->Noted(error, "-"); };
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(DosError(errno));
  // Its file status flags are shared with whoever gave the program its standard input, so they
  // stay as they are.
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return fail(DosError(EISDIR));
  }
  State::OpenFile file;
  file.fd = fd;
  file.mode = State::Mode::kRead;
  // A redirected file is the source as much as one opened by name: no page may overwrite it.
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.name = "-";
  file.pollFirst = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode);
  file.buffer.resize(kBufferSize);
  handle = state_->Add(std::move(file));
  return 0;
}

int HostFiles::Create(std::string_view dosName, int& handle) {
  BeginCall();
  int fd = -1;
  return state_->Noted(state_->OpenForWriting(dosName, O_WRONLY | O_CREAT | O_TRUNC, handle, fd),
                       dosName);
}

int HostFiles::OpenAppend(std::string_view dosName, int& handle) {
  BeginCall();
  int fd = -1;
  if (int error = state_->OpenForWriting(dosName, O_RDWR | O_CREAT, handle, fd); error != 0) {
    return state_->Noted(error, dosName);
  }
  // Writing starts over the first Ctrl-Z among the last 128 bytes, else at the end; the file
  // itself is never cut.
  struct stat info;
  off_t start = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const off_t window = std::min<off_t>(info.st_size, kAppendWindow);
    uint8_t tail[kAppendWindow];
    const ssize_t got = pread(fd, tail, static_cast<std::size_t>(window), info.st_size - window);
    start = info.st_size;
    if (got > 0) {
      if (const void* mark = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
        start = info.st_size - window + (static_cast<const uint8_t*>(mark) - tail);
      }
    }
  }
  if (lseek(fd, start, SEEK_SET) < 0 && errno != ESPIPE) {
    const int error = DosError(errno);
    state_->Release(*state_->Find(handle));
    return state_->Noted(error, dosName);
  }
  return 0;
}

int HostFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  BeginCall();
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || file->mode != State::Mode::kRead) return error_number::kBadHandle;
  if (file->begin == file->end && capacity < kBufferSize) {
    // Small requests are served from a read-ahead buffer, never one system call per byte.
    std::size_t got = 0;
    if (int error = state_->ReadSome(*file, file->buffer.data(), kBufferSize, got); error != 0) {
      return error;
    }
    file->begin = 0;
    file->end = got;
  }
  if (file->begin < file->end) {
    count = std::min(capacity, file->end - file->begin);
    std::memcpy(buffer, file->buffer.data() + file->begin, count);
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
  BeginCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || file->mode == State::Mode::kRead) return error_number::kBadHandle;
  if (file->end + count > kBufferSize) {
    if (int error = state_->Flush(*file); error != 0) return state_->Noted(error, file->name);
  }
  if (count >= kBufferSize) return state_->Noted(state_->Put(*file, data, count), file->name);
  std::memcpy(file->buffer.data() + file->end, data, count);
  file->end += count;
  return 0;
}

int HostFiles::Close(int handle) {
  BeginCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr) return error_number::kBadHandle;
  const std::string name = file->name;
  return state_->Noted(state_->Release(*file), name);
}

int HostFiles::CloseAll() {
  BeginCall();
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
  BeginCall();
  int first = 0;
  std::string firstName;  // empty when the first failure is a file already closed
  for (State::OpenFile& file : state_->files) {
    if (file.fd < 0 || file.mode != State::Mode::kWrite) continue;
    int error = state_->Flush(file);
    if (error == 0) error = SyncFile(file.fd);
    if (error != 0 && first == 0) {
      first = error;
      firstName = file.name;
    }
  }
  for (int fd : state_->uncommitted) {
    int error = SyncFile(fd);
    if (close(fd) != 0 && errno != EINTR && error == 0) error = DosError(errno);
    if (error != 0 && first == 0) first = error;
  }
  state_->uncommitted.clear();
  return state_->Noted(first, firstName);
}

FileFailure HostFiles::LastFailure() const {
  return state_->failure;
}

int HostFiles::CreateScratch(int& handle) {
  BeginCall();
  int fd = open(state_->currentDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  int error = errno;
  std::string where = state_->currentDirectory;  // a scratch file is named by its directory
  for (const std::string& directory : {state_->currentDirectory, std::string("/tmp")}) {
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
  if (fd < 0) return state_->Noted(DosError(error), where);
  State::OpenFile file;
  file.fd = fd;
  file.mode = State::Mode::kScratch;
  file.name = where;
  file.buffer.resize(kBufferSize);
  handle = state_->Add(std::move(file));
  return 0;
}

int HostFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                      std::size_t& count) {
  BeginCall();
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
