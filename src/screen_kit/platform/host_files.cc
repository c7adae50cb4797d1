// Placeholder until the DOS file services land: every open fails with "Path not found".
#include "screen_kit/platform/host_files.h"

namespace quirefold {

struct HostFiles::State {
  std::string currentDirectory;
};

HostFiles::HostFiles(std::string currentDirectory) : state_(std::make_unique<State>()) {
  state_->currentDirectory = std::move(currentDirectory);
}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
HostFiles::~HostFiles() = default;

int HostFiles::OpenRead(std::string_view, uint8_t, int&) { return 76; }
int HostFiles::Create(std::string_view, int&) { return 76; }
int HostFiles::OpenAppend(std::string_view, int&) { return 76; }
// The count is zeroed even though the call fails, so the caller never sees a stale length.
int HostFiles::Read(int, uint8_t*, std::size_t, std::size_t& count) {
  count = 0;
  return 6;
}
int HostFiles::Write(int, const uint8_t*, std::size_t) { return 6; }
int HostFiles::Close(int) { return 6; }
// No open succeeds, so there is nothing to close or commit and both report success.
int HostFiles::CloseAll() { return 0; }
int HostFiles::CommitAll() { return 0; }

}  // namespace quirefold
