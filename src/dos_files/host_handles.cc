#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/host_errors.h"
#include "dos_files/host_files_state.h"
#include "dos_files/host_linux_calls.h"
#include "dos_files/host_paths.h"

namespace quirefold {

int WriteAll(int fd, const uint8_t* data, std::size_t count, const uint8_t* then,
             std::size_t thenCount) {
  std::array<iovec, 2> pieces = {iovec{const_cast<uint8_t*>(data), count},
                                 iovec{const_cast<uint8_t*>(then), thenCount}};
  for (std::size_t at = 0;;) {
    while (at < pieces.size() && pieces[at].iov_len == 0) ++at;
    if (at == pieces.size()) return 0;
    const ssize_t written = writev(fd, &pieces[at], static_cast<int>(pieces.size() - at));
    if (written < 0) {
      if (errno == EINTR) continue;
      return DosError(errno);
    }
    if (written == 0) return error_number::kDiskFull;  // no room left for even one byte
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t part = std::min(left, pieces[at].iov_len);
      pieces[at].iov_base = static_cast<uint8_t*>(pieces[at].iov_base) + part;
      pieces[at].iov_len -= part;
      left -= part;
      if (pieces[at].iov_len == 0) ++at;
    }
  }
}

uint8_t* HostFiles::State::BufferOf(OpenFile& file) {
  if (!file.buffer) {
    file.buffer = spareBuffer ? std::move(spareBuffer)
                              : std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
  }
  return file.buffer.get();
}

int HostFiles::State::Noted(int error, std::string_view name) {
  if (error > 0) {
    const char* reason = HostReasonOfCall();
    const int hostError = HostErrorOfCall();
    failure = FileFailure{.name = std::string(name),
                          .hostError = hostError,
                          .reason = reason != nullptr ? reason : "",
                          .hostMessage = hostError != 0 ? std::strerror(hostError) : "",
                          .fileSizeLimit = hostError == EFBIG};
  }
  return error;
}

int HostFiles::State::ReadSome(OpenFile& file, uint8_t* into, std::size_t capacity,
                               std::size_t& count) {
  count = 0;
  if (std::get<ReadingFile>(file.mode).pollFirst) {
    struct pollfd ready = {file.fd.Get(), POLLIN, 0};
    int answer;
    do answer = poll(&ready, 1, 0);
    while (answer < 0 && errno == EINTR);
    if (answer == 0) return kNotReadyYet;
  }
  ssize_t got;
  do got = read(file.fd.Get(), into, capacity);
  while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN ? kNotReadyYet : Noted(DosError(errno), file.name);
  count = static_cast<std::size_t>(got);
  return 0;
}

std::size_t HostFiles::State::OpenForWritingCount() const {
  std::size_t count = 0;
  for (const OpenFile& file : files) {
    if (file.fd.IsOpen() && (ModeOf(file) == Mode::kWrite || ModeOf(file) == Mode::kAppend)) {
      ++count;
    }
  }
  return count;
}

void HostFiles::State::MakeRoom(bool forWriting) {
  if (files.size() == files.capacity()) files.reserve(files.size() + 8);
  if (forWriting) written.reserve(written.size() + OpenForWritingCount() + 1);
}

HostFiles::State::OpenFile* HostFiles::State::Find(int handle) {
  if (handle < kFirstHandle) return nullptr;
  const auto index = static_cast<std::size_t>(handle - kFirstHandle);
  if (index >= files.size() || !files[index].fd.IsOpen()) return nullptr;
  return &files[index];
}

int HostFiles::State::Add(OpenFile file) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].fd.IsOpen()) {
      files[i] = std::move(file);
      return static_cast<int>(i) + kFirstHandle;
    }
  }
  files.push_back(std::move(file));
  return static_cast<int>(files.size()) - 1 + kFirstHandle;
}

bool HostFiles::State::OpenForReading(const struct stat& info) const {
  for (const OpenFile& file : files) {
    if (file.fd.IsOpen() && ModeOf(file) == Mode::kRead && file.device == info.st_dev &&
        file.inode == info.st_ino) {
      return true;
    }
  }
  return false;
}

int HostFiles::State::OpenForWriting(std::string_view dosName, Mode mode, int& handle) {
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
  file.name = dosName;
  MakeRoom(true);
  // Without blocking, so that a name that became a FIFO meanwhile cannot hold the open.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool created;
  if (mode == Mode::kAppend) {
    // Made here only where no file of the name exists, so that it is known to be this run's.
    file.fd.Reset(open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666));
    created = file.fd.IsOpen();
    if (!created && errno == EEXIST) file.fd.Reset(open(hostPath.c_str(), O_RDWR | kFlags));
  } else {
    file.fd.Reset(open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kFlags, 0666));
    created = !existed;
  }
  const int fd = file.fd.Get();
  if (fd < 0) return errno == ENXIO ? NotRegularFile() : DosError(errno);  // ENXIO: no reader
  const bool described = fstat(fd, &info) == 0;
  if (!described || !S_ISREG(info.st_mode)) {
    const int error = errno;
    return described ? NotRegularFile() : DosError(error);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.device = info.st_dev;
  file.inode = info.st_ino;
  if (mode == Mode::kAppend) {
    file.mode = AppendingFile{.hostPath = std::move(hostPath), .created = created};
  } else {
    file.mode = WritingFile{.hostPath = std::move(hostPath), .created = created};
  }
  handle = Add(std::move(file));
  return 0;
}

int HostFiles::State::NotRegularFile() {
  return RefuseWithReason(error_number::kPathFileAccessError, "not a regular file");
}

int HostFiles::State::Flush(OpenFile& file) {
  if (ModeOf(file) == Mode::kRead || file.end == 0) return 0;
  const std::size_t count = file.end;
  if (ModeOf(file) == Mode::kScratch) {
    // A scratch file's bytes are still wanted after a failure: it is cut back to where it
    // stood and they wait to be written whole, so that the next flush fails as this one did
    // and tells why.
    const off_t at = lseek(file.fd.Get(), 0, SEEK_CUR);
    const int error = Put(file, file.buffer.get(), count);
    if (error == 0) {
      file.end = 0;
    } else if (at >= 0 && ftruncate(file.fd.Get(), at) == 0) {
      lseek(file.fd.Get(), at, SEEK_SET);
    }
    return error;
  }
  file.end = 0;  // what fails to be written is not offered again
  return Put(file, file.buffer.get(), count);
}

int HostFiles::State::Put(OpenFile& file, const uint8_t* data, std::size_t count,
                          const uint8_t* then, std::size_t thenCount) {
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) appending->touched = true;
  if (int error = WriteAll(file.fd.Get(), data, count, then, thenCount); error != 0) return error;
  Wrote(file, count + thenCount);
  return 0;
}

void HostFiles::State::Wrote(OpenFile& file, uint64_t count) {
  if (ModeOf(file) == Mode::kScratch) return;
  if ((file.sinceWriteback += count) >= kWritebackStep) {
    StartWriteback(file.fd.Get());
    file.sinceWriteback = 0;
  }
}

int HostFiles::State::Release(OpenFile& file, std::string* failedName) {
  int error = 0;
  // A file to be committed (MakeRoom left room for it): where it is, and whether it is new.
  std::string* commitPath = nullptr;
  bool created = false;
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) {
    if (appending->kept) {
      error = Flush(file);
      if (error == 0) error = SyncFile(file.fd.Get());
      if (error != 0) PutBack(file);
      if (error == 0 && appending->created) commitPath = &appending->hostPath;
    } else {
      file.end = 0;  // buffered text is dropped, not written
      error = PutBack(file);
    }
    created = true;
  } else if (auto* writing = std::get_if<WritingFile>(&file.mode)) {
    error = Flush(file);
    StartWriteback(file.fd.Get());
    commitPath = &writing->hostPath;
    created = writing->created;
  } else if (ModeOf(file) == Mode::kScratch) {
    file.end = 0;  // nothing reads a scratch file again
  }
  // What a source or a scratch file held is wanted no more: only a file written can lose text
  // to a failed close.
  if (const int hostError = file.fd.Close(); hostError != 0 && error == 0 &&
                                             ModeOf(file) != Mode::kRead &&
                                             ModeOf(file) != Mode::kScratch) {
    error = DosError(hostError);
  }
  if (error != 0 && failedName != nullptr) *failedName = file.name;
  if (commitPath != nullptr) {
    written.push_back(Written{std::move(file.name), std::move(*commitPath), file.device, file.inode,
                              ModeOf(file) == Mode::kAppend, created});
  }
  if (!spareBuffer) spareBuffer = std::move(file.buffer);
  file = OpenFile{};
  return error;
}

HostFiles::HostFiles(std::string currentDirectory) : state_(std::make_unique<State>()) {
  state_->currentDirectory = std::move(currentDirectory);
}

HostFiles::~HostFiles() {
  for (State::OpenFile& file : state_->files) {
    if (file.fd.IsOpen()) state_->Release(file);
  }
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
  file.name = dosName;
  state_->MakeRoom(false);
  file.fd.Reset(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = file.fd.Get();
  if (fd < 0) return fail(DosError(errno));
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    return fail(DosError(EISDIR));  // DOS opens no directory as a file
  }
  // O_NONBLOCK so that opening a fifo cannot hang. A regular file then reads as usual; a pipe,
  // a terminal or a device stays non-blocking, so that a read that would wait answers
  // kNotReadyYet and the program waits for it where it can still act on keys and signals.
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  file.device = info.st_dev;
  file.inode = info.st_ino;
  // A FIFO no writer has opened yet reads as its end; asked first, it has nothing to give
  // until a writer comes (and its end only once that writer has gone), as a blocking open
  // would wait for one.
  file.mode = ReadingFile{.pollFirst = S_ISFIFO(info.st_mode)};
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
  file.name = "-";
  state_->MakeRoom(false);
  file.fd.Reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!file.fd.IsOpen()) return fail(DosError(errno));
  // Its file status flags are shared with whoever gave the program its standard input, so they
  // stay as they are.
  struct stat info;
  if (fstat(file.fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) return fail(DosError(EISDIR));
  // A redirected file is the source as much as one opened by name: no page may overwrite it.
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.mode = ReadingFile{.pollFirst = !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)};
  handle = state_->Add(std::move(file));
  return 0;
}

int HostFiles::Create(std::string_view dosName, int& handle) {
  BeginHostCall();
  return state_->Noted(state_->OpenForWriting(dosName, State::Mode::kWrite, handle), dosName);
}

int HostFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  BeginHostCall();
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) {
    return error_number::kBadHandle;
  }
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

bool HostFiles::WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) {
  std::array<struct pollfd, 1 + kMostWakeUps> ready{};
  nfds_t count = 0;
  if (handle != -1) {
    const State::OpenFile* file = state_->Find(handle);
    if (file == nullptr || State::ModeOf(*file) != State::Mode::kRead) return false;
    ready[count++] = {file->fd.Get(), POLLIN, 0};
  }
  const nfds_t first = count;
  // poll passes over a negative descriptor, kNoWaitable's among them.
  for (const Waitable wakeUp : wakeUps.first(std::min(wakeUps.size(), kMostWakeUps))) {
    ready[count++] = {static_cast<int>(wakeUp), POLLIN, 0};
  }
  // Interrupted, it ends as well: the signal is the caller's to act on.
  if (poll(ready.data(), count, milliseconds) <= 0) return false;
  return std::any_of(ready.begin() + first, ready.begin() + count,
                     [](const struct pollfd& p) { return p.revents != 0; });
}

int HostFiles::Write(int handle, const uint8_t* data, std::size_t count) {
  BeginHostCall();
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) == State::Mode::kRead) {
    return error_number::kBadHandle;
  }
  if (count >= kBufferSize && file->end > 0 && State::ModeOf(*file) != State::Mode::kScratch) {
    // What waits in the buffer and a long write go to the host together.
    const std::size_t waiting = file->end;
    file->end = 0;  // what fails to be written is not offered again
    return state_->Noted(state_->Put(*file, file->buffer.get(), waiting, data, count), file->name);
  }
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
  std::string name;  // only a failure's
  const int error = state_->Release(*file, &name);
  return state_->Noted(error, name);
}

int HostFiles::CloseAll() {
  BeginHostCall();
  int first = 0;
  std::string firstName;
  for (State::OpenFile& file : state_->files) {
    if (!file.fd.IsOpen() || State::ModeOf(file) == State::Mode::kScratch) continue;
    if (int error = state_->Release(file, first == 0 ? &firstName : nullptr);
        error != 0 && first == 0) {
      first = error;
    }
  }
  return state_->Noted(first, firstName);
}

FileFailure HostFiles::LastFailure() const {
  return state_->failure;
}

}  // namespace quirefold
