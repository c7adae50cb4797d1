#include "dos_files/dos_paths.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/dos_names.h"

namespace quirefold {

namespace {

// A directory is asked after every case variant of a name, rather than read whole, when it holds
// this many bytes for each variant: a lookup that finds nothing costs about as much as reading
// that many (measured on ext4: 3-6 us a lookup, 0.4-0.8 KiB of directory read in that time, from
// 150 to 100,000 entries). Names with more letters than this are always matched by reading.
constexpr uint64_t kDirectoryBytesPerLookup = 768;
constexpr int kMostProbedLetters = 12;

// How many of the name's bytes are letters, the only ones with a case variant.
int LettersIn(std::string_view name) {
  return static_cast<int>(std::count_if(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }));
}

// Whether a directory of `size` bytes is asked after each case variant of a name with `letters`
// letters rather than read whole.
bool ProbesVariants(uint64_t size, int letters) {
  const uint64_t variants = (uint64_t{1} << std::min(letters, 62)) - 1;
  return letters <= kMostProbedLetters && variants * kDirectoryBytesPerLookup <= size;
}

// Every case variant of `name` (the name itself among them), in byte order: upper case before
// lower, the leftmost letter first. For names of kMostProbedLetters letters at most.
std::vector<std::string> CaseVariants(const std::string& name) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (LettersIn(std::string_view(name).substr(i, 1)) == 1) letters.push_back(i);
  }
  std::vector<std::string> variants;
  std::string variant = name;
  for (uint64_t v = 0; v < (uint64_t{1} << letters.size()); ++v) {
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const bool lower = ((v >> (letters.size() - 1 - i)) & 1) != 0;
      const char c = name[letters[i]];
      const char upper = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
      variant[letters[i]] = lower ? static_cast<char>(upper - 'A' + 'a') : upper;
    }
    variants.push_back(variant);
  }
  return variants;
}

// The entry of `directory` that `name` means: itself if it is there, else (where the host keeps
// letter case apart) the first in byte order that matches without regard to case. Sets `error`
// when the directory cannot be read. A large directory is not read whole: every case variant of
// the name is looked up instead, in byte order, when that takes fewer bytes of directory than
// reading it.
std::optional<std::string> FindEntry(FileHost& host, const HostPath& directory,
                                     const std::string& name, HostError& error) {
  error = {};
  if (host.EntryExists(host.Join(directory, name))) return name;
  const int letters = LettersIn(name);
  if (letters == 0 || host.LookupFoldsCase()) return std::nullopt;  // no other case to find
  HostFileInfo info;
  if (error = host.Stat(directory, info); error.Failed()) return std::nullopt;
  if (ProbesVariants(info.size, letters)) {
    for (const std::string& variant : CaseVariants(name)) {
      if (variant != name && host.EntryExists(host.Join(directory, variant))) return variant;
    }
    return std::nullopt;
  }
  std::optional<std::string> best;
  error = host.ListDirectory(directory, [&](std::string_view candidate) {
    if (SameDosName(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  });
  return error.Failed() ? std::nullopt : best;
}

// The host directory that the directories of `path` lead to, in `directory`.
DosFailure ResolveDirectories(FileHost& host, const DosPath& path, HostPath& directory) {
  if (HostError error = host.BaseDirectory(path.absolute, path.drive, directory); error.Failed()) {
    return HostFailed(FileOperation::kLookup, error);
  }
  for (const std::string& component : path.directories) {
    HostError error;
    const std::optional<std::string> entry = FindEntry(host, directory, component, error);
    if (!entry) {
      return HostFailed(FileOperation::kLookup,
                        error.Failed() ? error : host.ErrorFor(RuleFinding::kNoSuchDirectory));
    }
    directory = host.Join(directory, *entry);
    HostFileInfo info;
    if (error = host.Stat(directory, info); error.Failed()) {
      return HostFailed(FileOperation::kLookup, error);
    }
    if (info.kind != HostFileKind::kDirectory) {
      return HostFailed(FileOperation::kLookup, host.ErrorFor(RuleFinding::kNotADirectory));
    }
  }
  return {};
}

}  // namespace

DosFailure ResolveDosName(FileHost& host, std::string_view dosName, bool forCreate,
                          ResolvedName& resolved) {
  if (dosName.find('\0') != std::string_view::npos) return Refused(error_number::kBadFileName);
  if (forCreate && !IsCreatableDosName(dosName)) return Refused(error_number::kBadFileName);
  const DosPath path = SplitDosPath(dosName);
  if (!path.wellFormed) return Refused(error_number::kBadFileName);
  HostPath directory;
  if (DosFailure failure = ResolveDirectories(host, path, directory); failure.Failed()) {
    return failure;
  }
  resolved.isDirectory = path.file.empty();
  resolved.found = false;
  if (resolved.isDirectory) {
    resolved.path = std::move(directory);
    return {};
  }
  HostError error;
  std::optional<std::string> entry = FindEntry(host, directory, path.file, error);
  resolved.found = entry.has_value();
  if (!entry) {
    if (error.Failed()) return HostFailed(FileOperation::kLookup, error);
    if (!forCreate)
      return HostFailed(FileOperation::kOpen, host.ErrorFor(RuleFinding::kNoSuchFile));
    entry = FoldDosCase(path.file);
  }
  resolved.path = host.Join(directory, *entry);
  resolved.entry = std::move(*entry);
  return {};
}

std::string NameAsStored(FileHost& host, std::string_view dosName, const ResolvedName& resolved) {
  if (resolved.isDirectory || resolved.entry.empty()) return std::string(dosName);
  const std::size_t separator = dosName.find_last_of("\\/:");
  const std::size_t fileStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::string stored =
      resolved.found ? host.StoredName(resolved.path, resolved.entry) : resolved.entry;
  return std::string(dosName.substr(0, fileStart)) + stored;
}

std::vector<HostPath> ProbedLookups(FileHost& host, const std::vector<std::string>& dosNames) {
  std::vector<HostPath> lookups;
  if (host.LookupFoldsCase()) return lookups;
  // Names of one directory, as pages are, find it once.
  std::optional<DosPath> last;
  HostPath directory;
  uint64_t size = 0;
  for (const std::string& name : dosNames) {
    DosPath path = SplitDosPath(name);
    if (!last || last->absolute != path.absolute || last->drive != path.drive ||
        last->directories != path.directories) {
      HostFileInfo info;
      const bool found = name.find('\0') == std::string::npos && path.wellFormed &&
                         !ResolveDirectories(host, path, directory).Failed() &&
                         !host.Stat(directory, info).Failed();
      size = found ? info.size : 0;
    }
    if (!path.file.empty() && ProbesVariants(size, LettersIn(path.file))) {
      for (const std::string& variant : CaseVariants(path.file)) {
        lookups.push_back(host.Join(directory, variant));
      }
    }
    last = std::move(path);
  }
  return lookups;
}

}  // namespace quirefold
