#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/host_files_state.h"
#include "dos_files/host_paths.h"
#include "dos_files/side_by_side.h"

namespace quirefold {

namespace {

// A lookup is short beside starting a thread: each helper takes many.
constexpr std::size_t kLookupsPerHelper = 128;

}  // namespace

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

// The size of the source tells how many pages it will fill, and so which names to look up.
uint64_t HostFiles::FileSize(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  struct stat info;
  if (file == nullptr || fstat(file->fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

void HostFiles::ExpectNames(const std::vector<std::string>& dosNames) {
  const std::vector<std::string> lookups = ProbedLookups(state_->currentDirectory, dosNames);
  // What each finds is not kept: the host's own cache of names keeps it, until it changes. On
  // this thread alone they would only be made twice.
  RunSideBySide(
      lookups.size(),
      [&lookups](std::size_t i) {
        struct stat info;
        lstat(lookups[i].c_str(), &info);
      },
      kLookupsPerHelper, true);
}

}  // namespace quirefold
