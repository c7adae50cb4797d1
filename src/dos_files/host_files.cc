/*
 * Builds the services on a POSIX file host and keeps a pointer for replacing its sync call.
 */
#include "dos_files/host_files.h"

#include <memory>
#include <string>

#include "dos_files/posix_file.h"

namespace quirefold {

HostFiles::HostFiles(std::string currentDirectory)
    : HostFiles(std::move(currentDirectory), nullptr) {}

// The base is initialized before sync_, so sync_ receives whatever MakePosixFileHost stores
// through &sync.
HostFiles::HostFiles(std::string currentDirectory, PosixSync* sync)
    : DosFiles(MakePosixFileHost(std::move(currentDirectory), &sync)), sync_(sync) {}

void HostFiles::SetSyncCall(int (*call)(int fd)) {
  sync_->call = call;
}

}  // namespace quirefold
