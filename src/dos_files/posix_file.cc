/*
 * Wraps an open descriptor as a HostFile whose operations run POSIX calls and answer with a
 * HostError. The factory at the end builds the wrapper, which owns its descriptor and borrows the
 * sync object. Failures pass through one errno translation, so callers can branch on a kind while
 * the raw number stays available. Sequential reads and gathered writes share the descriptor's file
 * position, which seeking sets, while the calls that take an offset for reading or writing leave
 * it alone.
 */
#include "dos_files/posix_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "dos_files/host_descriptor.h"
#include "dos_files/host_linux_calls.h"

namespace quirefold {

// Zero gives a default HostError, the success value. An errno without a case keeps the initial
// kIoError, and every nonzero number is carried along in the result, so nothing is lost when
// several map to one kind.
HostError PosixError(int hostErrno) {
  HostFailure kind = HostFailure::kIoError;
  switch (hostErrno) {
    case 0: return {};
    case ENOENT: kind = HostFailure::kNotFound; break;
    case ENOTDIR:
    case ELOOP: kind = HostFailure::kPathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: kind = HostFailure::kAccessDenied; break;
    case EISDIR: kind = HostFailure::kIsDirectory; break;
    case EMFILE:
    case ENFILE: kind = HostFailure::kTooManyFiles; break;
    case ENOSPC:
    case EDQUOT: kind = HostFailure::kNoSpace; break;
    case EFBIG: kind = HostFailure::kFileTooLarge; break;
    case ENOMEM: kind = HostFailure::kNoMemory; break;
    case ENAMETOOLONG:
    case EILSEQ: kind = HostFailure::kBadName; break;
    case EINVAL: kind = HostFailure::kInvalid; break;
    case EBADF: kind = HostFailure::kBadHandle; break;
    case ENODEV: kind = HostFailure::kNoDevice; break;
    case EEXIST: kind = HostFailure::kExists; break;
    // Where both names have the same value, a second case label would not compile, hence the
    // condition around it.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      kind = HostFailure::kWouldBlock;
      break;
    case ENOSYS:
    case EOPNOTSUPP: kind = HostFailure::kNotSupported; break;
    case EXDEV: kind = HostFailure::kCrossDevice; break;
    default: break;
  }
  return HostError{kind, hostErrno};
}

// The file type tests exclude one another, so their order does not matter; a socket matches none
// and stays kOther. Birth time and console are left to Describe.
HostFileInfo InfoOfStat(const struct ::stat& info) {
  HostFileKind kind = HostFileKind::kOther;
  if (S_ISREG(info.st_mode)) kind = HostFileKind::kRegular;
  if (S_ISDIR(info.st_mode)) kind = HostFileKind::kDirectory;
  if (S_ISFIFO(info.st_mode)) kind = HostFileKind::kFifo;
  if (S_ISCHR(info.st_mode)) kind = HostFileKind::kCharDevice;
  if (S_ISBLK(info.st_mode)) kind = HostFileKind::kBlockDevice;
  return HostFileInfo{
      kind, FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)},
      static_cast<uint64_t>(info.st_size)};
}

int PosixSync::Sync(int fd) const {
  int answer;
  do {
    if (call == nullptr) {
      answer = fsync(fd);
    } else {
      // Held for one attempt only: the lock is released before an interrupted call is made again,
      // so another thread's sync may come in between.
      const std::lock_guard<std::mutex> one(order);
      answer = call(fd);
    }
  } while (answer != 0 && errno == EINTR);
  // The zero test comes first because a successful call leaves errno as it was, possibly with an
  // old value.
  if (answer == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

namespace {

constexpr std::size_t kMostPieces = 8;

// Must be called directly after the failing call, before anything else can change errno.
HostError Errno() {
  return PosixError(errno);
}

// An open file over a descriptor (file_host.h's HostFile).
class PosixFile final : public HostFile {
 public:
  PosixFile(int fd, bool pollFirst, const PosixSync& sync)
      : fd_(fd), pollFirst_(pollFirst), sync_(sync) {}

  int Fd() const { return fd_.Get(); }

  HostError Close() override {
    const int hostErrno = fd_.Close();
    return hostErrno == 0 ? HostError{} : PosixError(hostErrno);
  }

  // Where the descriptor cannot be described, the same file is asked by its name in /dev/fd.
  HostError Describe(HostFileInfo& info) override {
    struct ::stat described;
    uint64_t birthTime = 0;
    if (StatDescriptor(fd_.Get(), described, birthTime) != 0) {
      // Kept before the second stat, which overwrites errno: if both fail, the caller gets the
      // first failure.
      const HostError failed = Errno();
      const std::string name = "/dev/fd/" + std::to_string(fd_.Get());
      if (stat(name.c_str(), &described) != 0) return failed;
    }
    info = InfoOfStat(described);
    // Set after the assignment above, which replaces the whole description.
    info.birthTime = birthTime;
    // The controlling terminal is the one whose session is this process's.
    info.console = info.kind == HostFileKind::kCharDevice && isatty(fd_.Get()) != 0 &&
                   tcgetsid(fd_.Get()) == getsid(0);
    return {};
  }

  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override {
    count = 0;
    if (pollFirst_) {
      struct pollfd ready = {fd_.Get(), POLLIN, 0};
      int answer;
      do answer = poll(&ready, 1, 0);
      while (answer < 0 && errno == EINTR);
      // With a zero timeout poll returns at once, and 0 means neither data nor hang-up. A hang-up
      // or a failed poll goes on to read, which then reports the end or the error itself.
      if (answer == 0) return HostError{HostFailure::kWouldBlock, 0};
    }
    ssize_t got;
    do got = read(fd_.Get(), into, capacity);
    while (got < 0 && errno == EINTR);
    if (got < 0) return Errno();
    // Zero bytes without an error is the end of the file (or a capacity of zero); a short count is
    // not an error.
    count = static_cast<std::size_t>(got);
    return {};
  }

  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override {
    count = 0;
    ssize_t got;
    do got = pread(fd_.Get(), into, capacity, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got < 0) return Errno();
    count = static_cast<std::size_t>(got);
    return {};
  }

  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    std::array<iovec, kMostPieces> vectors{};
    std::size_t count = 0;
    for (const std::span<const uint8_t> piece :
         pieces.first(std::min(pieces.size(), kMostPieces))) {
      // Empty pieces are left out so that a writev result of 0 can only mean no progress. If all
      // are empty, count stays 0 and the call succeeds without writing.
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
      // Steps past what a partial write took. With pieces of 4 and 6 bytes and 7 written, the
      // first is used up and `at` becomes 1, then 3 bytes come off the second, and the next writev
      // sends its last 3.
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

  // Repeats until all bytes are out, moving the offset along with the span. After an error, bytes
  // already put stay in the file.
  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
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

  HostError Seek(uint64_t offset) override {
    return lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0 ? Errno() : HostError{};
  }

  HostError Truncate(uint64_t length) override {
    int answer;
    do answer = ftruncate(fd_.Get(), static_cast<off_t>(length));
    while (answer != 0 && errno == EINTR);
    return answer != 0 ? Errno() : HostError{};
  }

  // `from` must also be a PosixFile, since the cast is unchecked. The source offset is a local
  // copy, and one successful call ends the loop, so `copied` may be less than `count` and the
  // caller has to look at it.
  HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                     std::size_t& copied) override {
    copied = 0;
    auto in = static_cast<off_t>(offset);
    ssize_t moved;
    do moved = CopyFileRange(static_cast<PosixFile&>(from).Fd(), &in, fd_.Get(), count);
    while (moved < 0 && errno == EINTR);
    if (moved < 0) return Errno();
    copied = static_cast<std::size_t>(moved);
    return {};
  }

  void StartWriteback() override { quirefold::StartWriteback(fd_.Get()); }

  HostError Sync() override {
    const int hostErrno = sync_.Sync(fd_.Get());
    return hostErrno == 0 ? HostError{} : PosixError(hostErrno);
  }

  HostError TryLock() override {
    while (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return HostError{HostFailure::kWouldBlock, errno};
      // Handled here because PosixError would call EINVAL kInvalid, whereas for a lock both
      // numbers are answered as kNotSupported.
      if (errno == EINVAL || errno == EOPNOTSUPP)
        return HostError{HostFailure::kNotSupported, errno};
      return Errno();
    }
    return {};
  }

  // Only an interruption is tried again; any other failure is dropped, as there is no result to
  // carry it.
  void Unlock() override {
    while (flock(fd_.Get(), LOCK_UN) != 0 && errno == EINTR) {
    }
  }

 private:
  Descriptor fd_;
  bool pollFirst_;
  const PosixSync& sync_;
};

}  // namespace

std::unique_ptr<HostFile> MakePosixFile(int fd, bool pollFirst, const PosixSync& sync) {
  return std::make_unique<PosixFile>(fd, pollFirst, sync);
}

// The file keeps ownership, so the number is valid only while it stays open and must not be closed
// by the caller.
int DescriptorOf(const HostFile& file) {
  return static_cast<const PosixFile&>(file).Fd();
}

}  // namespace quirefold
