#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"
#include "dos_files/dos_paths.h"

namespace quirefold {

FileIdentity DosFiles::IdentifyFile(std::string_view dosName) {
  ResolvedName named;
  HostFileInfo info;
  if (ResolveDosName(*host_, dosName, false, named).Failed() || named.isDirectory ||
      host_->Stat(named.path, info).Failed()) {
    return {};
  }
  return info.identity;
}

std::string DosFiles::StoredName(std::string_view dosName) {
  ResolvedName named;
  if (ResolveDosName(*host_, dosName, false, named).Failed()) return std::string(dosName);
  return NameAsStored(*host_, dosName, named);
}

FileIdentity DosFiles::IdentifyHandle(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  return file != nullptr ? file->identity : FileIdentity{};
}

bool DosFiles::IsConsole(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  const auto* reading = file != nullptr ? std::get_if<ReadingFile>(&file->mode) : nullptr;
  return reading != nullptr && reading->console;
}

// The size of the source tells how many pages it will fill, and so which names to look up.
uint64_t DosFiles::FileSize(int handle) {
  const State::OpenFile* file = state_->Find(handle);
  HostFileInfo info;
  if (file == nullptr || file->file->Describe(info).Failed() ||
      info.kind != HostFileKind::kRegular) {
    return 0;
  }
  return info.size;
}

void DosFiles::ExpectNames(const std::vector<std::string>& dosNames) {
  // What each finds is not kept: the host's own cache of names keeps it, until it changes.
  host_->LookUpAhead(ProbedLookups(*host_, dosNames));
}

}  // namespace quirefold
