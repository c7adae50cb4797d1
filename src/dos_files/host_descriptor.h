// A POSIX file descriptor with one owner: it is closed when its holder goes, on every way out,
// unless it was handed on (Release). Move-only.
#ifndef QUIREFOLD_DOS_FILES_HOST_DESCRIPTOR_H_
#define QUIREFOLD_DOS_FILES_HOST_DESCRIPTOR_H_

#include <unistd.h>

#include <cerrno>

namespace quirefold {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd` over; a negative one is none.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  // The descriptor's number, still owned here; -1 when there is none.
  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Hands the descriptor on (to a stream that closes it, say): no longer closed here.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (its errors go unheard) and takes `fd` over.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  // Closes it now: 0, or the host's errno of a close that failed (an interrupted close has
  // closed the descriptor all the same on Linux, and counts as done).
  int Close() {
    if (fd_ < 0) return 0;
    const int result = close(fd_);
    fd_ = -1;
    return result != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_DESCRIPTOR_H_
