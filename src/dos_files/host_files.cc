#include "dos_files/host_files.h"

#include <memory>
#include <string>

#include "dos_files/posix_file_host.h"

namespace quirefold {

HostFiles::HostFiles(std::string currentDirectory)
    : DosFiles(std::make_unique<PosixFileHost>(std::move(currentDirectory))) {}

void HostFiles::SetSyncCall(int (*call)(int fd)) {
  static_cast<PosixFileHost&>(Host()).SetSyncCall(call);
}

}  // namespace quirefold
