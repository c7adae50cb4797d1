// An open file of the POSIX host (file_host.h's HostFile over a descriptor). Private to the
// posix_* files of this folder.
#ifndef QUIREFOLD_DOS_FILES_POSIX_FILE_H_
#define QUIREFOLD_DOS_FILES_POSIX_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos_files/file_host.h"
#include "dos_files/host_descriptor.h"

namespace quirefold {

class PosixFileHost;

class PosixFile final : public HostFile {
 public:
  // Takes `fd` over. `pollFirst`: asked whether a byte is there before each read (a FIFO, whose
  // read answers the end at once while no writer has opened it yet, and standard input from a
  // pipe or a terminal, which blocks and whose flags are not the program's to change).
  PosixFile(const PosixFileHost& host, int fd, bool pollFirst)
      : host_(host), fd_(fd), pollFirst_(pollFirst) {}

  int Fd() const { return fd_.Get(); }

  HostError Close() override;
  HostError Describe(HostFileInfo& info) override;
  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override;
  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override;
  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override;
  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  HostError Seek(uint64_t offset) override;
  HostError Truncate(uint64_t length) override;
  // copy_file_range where the build has it.
  HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                     std::size_t& copied) override;
  void StartWriteback() override;
  HostError Sync() override;
  // flock: a file system that takes no locks answers kNotSupported.
  HostError TryLock() override;
  void Unlock() override;

 private:
  const PosixFileHost& host_;
  Descriptor fd_;
  bool pollFirst_;
};

// What an open descriptor or a path's stat says.
HostFileInfo InfoOfStat(const struct ::stat& info);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_POSIX_FILE_H_
