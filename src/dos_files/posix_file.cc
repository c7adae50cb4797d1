#include "dos_files/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dos_files/host_linux_calls.h"
#include "dos_files/posix_file_host.h"

namespace quirefold {

namespace {

constexpr std::size_t kMostPieces = 8;

HostError Errno() {
  return PosixError(errno);
}

}  // namespace

HostFileInfo InfoOfStat(const struct ::stat& info) {
  HostFileKind kind = HostFileKind::kOther;
  if (S_ISREG(info.st_mode)) kind = HostFileKind::kRegular;
  if (S_ISDIR(info.st_mode)) kind = HostFileKind::kDirectory;
  if (S_ISFIFO(info.st_mode)) kind = HostFileKind::kFifo;
  if (S_ISCHR(info.st_mode)) kind = HostFileKind::kCharDevice;
  if (S_ISBLK(info.st_mode)) kind = HostFileKind::kBlockDevice;
  return HostFileInfo{kind,
                      FileIdentity{static_cast<uint64_t>(info.st_dev),
                                   static_cast<uint64_t>(info.st_ino)},
                      static_cast<uint64_t>(info.st_size)};
}

HostError PosixFile::Close() {
  const int hostErrno = fd_.Close();
  return hostErrno == 0 ? HostError{} : PosixError(hostErrno);
}

HostError PosixFile::Describe(HostFileInfo& info) {
  struct ::stat described;
  if (fstat(fd_.Get(), &described) != 0) return Errno();
  info = InfoOfStat(described);
  return {};
}

HostError PosixFile::Read(uint8_t* into, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (pollFirst_) {
    struct pollfd ready = {fd_.Get(), POLLIN, 0};
    int answer;
    do answer = poll(&ready, 1, 0);
    while (answer < 0 && errno == EINTR);
    if (answer == 0) return HostError{HostFailure::kWouldBlock, 0};
  }
  ssize_t got;
  do got = read(fd_.Get(), into, capacity);
  while (got < 0 && errno == EINTR);
  if (got < 0) return Errno();
  count = static_cast<std::size_t>(got);
  return {};
}

HostError PosixFile::ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                            std::size_t& count) {
  count = 0;
  ssize_t got;
  do got = pread(fd_.Get(), into, capacity, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  if (got < 0) return Errno();
  count = static_cast<std::size_t>(got);
  return {};
}

HostError PosixFile::WriteGathered(std::span<const std::span<const uint8_t>> pieces) {
  std::array<iovec, kMostPieces> vectors{};
  std::size_t count = 0;
  for (const std::span<const uint8_t> piece : pieces.first(std::min(pieces.size(), kMostPieces))) {
    if (!piece.empty()) {
      vectors[count++] = iovec{const_cast<uint8_t*>(piece.data()), piece.size()};
    }
  }
  for (std::size_t at = 0; at < count;) {
    const ssize_t written = writev(fd_.Get(), &vectors[at], static_cast<int>(count - at));
    if (written < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    // No room left for even one byte.
    if (written == 0) return HostError{HostFailure::kNoSpace, 0};
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t part = std::min(left, vectors[at].iov_len);
      vectors[at].iov_base = static_cast<uint8_t*>(vectors[at].iov_base) + part;
      vectors[at].iov_len -= part;
      left -= part;
      if (vectors[at].iov_len == 0) ++at;
    }
  }
  return {};
}

HostError PosixFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = pwrite(fd_.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (put == 0) return HostError{HostFailure::kNoSpace, 0};
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += static_cast<uint64_t>(put);
  }
  return {};
}

HostError PosixFile::Seek(uint64_t offset) {
  return lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0 ? Errno() : HostError{};
}

HostError PosixFile::Truncate(uint64_t length) {
  int answer;
  do answer = ftruncate(fd_.Get(), static_cast<off_t>(length));
  while (answer != 0 && errno == EINTR);
  return answer != 0 ? Errno() : HostError{};
}

HostError PosixFile::CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                              std::size_t& copied) {
  copied = 0;
  auto in = static_cast<off_t>(offset);
  ssize_t moved;
  do moved = CopyFileRange(static_cast<PosixFile&>(from).Fd(), &in, fd_.Get(), count);
  while (moved < 0 && errno == EINTR);
  if (moved < 0) return Errno();
  copied = static_cast<std::size_t>(moved);
  return {};
}

void PosixFile::StartWriteback() {
  quirefold::StartWriteback(fd_.Get());
}

HostError PosixFile::Sync() {
  const int hostErrno = host_.SyncDescriptor(fd_.Get());
  return hostErrno == 0 ? HostError{} : PosixError(hostErrno);
}

HostError PosixFile::TryLock() {
  while (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return HostError{HostFailure::kWouldBlock, errno};
    if (errno == EINVAL || errno == EOPNOTSUPP) return HostError{HostFailure::kNotSupported, errno};
    return Errno();
  }
  return {};
}

void PosixFile::Unlock() {
  while (flock(fd_.Get(), LOCK_UN) != 0 && errno == EINTR) {
  }
}

}  // namespace quirefold
