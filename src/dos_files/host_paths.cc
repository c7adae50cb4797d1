#include "dos_files/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/dos_names.h"
#include "dos_files/host_errors.h"

namespace quirefold {

namespace {

// A directory is asked after every case variant of a name, rather than read whole, when it holds
// this many bytes for each variant: a lookup that finds nothing costs about as much as reading
// that many (measured on ext4: 3-6 us a lookup, 0.4-0.8 KiB of directory read in that time, from
// 150 to 100,000 entries). Names with more letters than this are always matched by reading.
constexpr uint64_t kDirectoryBytesPerLookup = 768;
constexpr int kMostProbedLetters = 12;

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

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

// The first case variant of `name` in byte order that `directory` holds, other than the name
// itself.
std::optional<std::string> FindVariant(const std::string& directory, const std::string& name) {
  for (const std::string& variant : CaseVariants(name)) {
    if (variant != name && EntryExists(JoinHost(directory, variant))) return variant;
  }
  return std::nullopt;
}

// The entry of `directory` that `name` means: itself if it exists, else the first in byte
// order that matches without regard to case. Sets `error` when the directory cannot be read.
// A large directory is not read whole: every case variant of the name is looked up instead,
// in byte order, when that takes fewer bytes of directory than reading it.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name,
                                     int& error) {
  error = 0;
  if (EntryExists(JoinHost(directory, name))) return name;
  const int letters = LettersIn(name);
  if (letters == 0) return std::nullopt;  // no other case
  DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
  if (dir == nullptr) {
    error = errno;
    return std::nullopt;
  }
  struct stat info;
  if (fstat(dirfd(dir), &info) == 0 &&
      ProbesVariants(static_cast<uint64_t>(info.st_size), letters)) {
    closedir(dir);
    return FindVariant(directory, name);
  }
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (SameDosName(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  closedir(dir);
  return best;
}

// The host directory that the directories of `path` lead to, in `host`; 0 or a DOS error number.
int ResolveDirectories(const std::string& currentDirectory, const DosPath& path,
                       std::string& host) {
  host = path.absolute ? "/" : currentDirectory;
  for (const std::string& directory : path.directories) {
    int error = 0;
    std::optional<std::string> entry = FindEntry(host, directory, error);
    if (!entry) return DosError(error != 0 ? error : ENOENT, true);
    host = JoinHost(host, *entry);
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return DosError(errno, true);
    if (!S_ISDIR(info.st_mode)) return DosError(ENOTDIR);
  }
  return 0;
}

}  // namespace

std::vector<std::string> ProbedLookups(const std::string& currentDirectory,
                                       const std::vector<std::string>& dosNames) {
  std::vector<std::string> lookups;
  // Names of one directory, as pages are, find it once.
  std::optional<DosPath> last;
  std::string host;
  uint64_t size = 0;
  for (const std::string& name : dosNames) {
    DosPath path = SplitDosPath(name);
    if (!last || last->absolute != path.absolute || last->directories != path.directories) {
      struct stat info;
      const bool found = name.find('\0') == std::string::npos &&
                         ResolveDirectories(currentDirectory, path, host) == 0 &&
                         stat(host.empty() ? "/" : host.c_str(), &info) == 0;
      size = found ? static_cast<uint64_t>(info.st_size) : 0;
    }
    if (!path.file.empty() && ProbesVariants(size, LettersIn(path.file))) {
      for (const std::string& variant : CaseVariants(path.file)) {
        lookups.push_back(JoinHost(host, variant));
      }
    }
    last = std::move(path);
  }
  return lookups;
}

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

int ResolveDosName(const std::string& currentDirectory, std::string_view dosName, bool forCreate,
                   std::string& hostPath, bool& isDirectory, bool* found) {
  if (dosName.find('\0') != std::string_view::npos) return error_number::kBadFileName;
  if (forCreate && !IsCreatableDosName(dosName)) return error_number::kBadFileName;
  const DosPath path = SplitDosPath(dosName);
  std::string host;
  if (int error = ResolveDirectories(currentDirectory, path, host); error != 0) return error;
  isDirectory = path.file.empty();
  if (isDirectory) {
    hostPath = host;
    return 0;
  }
  int error = 0;
  std::optional<std::string> entry = FindEntry(host, path.file, error);
  if (found != nullptr) *found = entry.has_value();
  if (!entry) {
    if (error != 0) return DosError(error, true);
    if (!forCreate) return DosError(ENOENT);
    entry = FoldDosCase(path.file);
  }
  hostPath = JoinHost(host, *entry);
  return 0;
}

}  // namespace quirefold
