#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos_files/host_files_state.h"
#include "dos_files/host_paths.h"
#include "dos_files/side_by_side.h"

namespace quirefold {

namespace {

// A lookup is short beside starting a thread: each helper takes many.
constexpr std::size_t kLookupsPerHelper = 128;

}  // namespace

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
