// Where a DOS name leads on the host: drive letters, \ and / separators, and each component
// looked up exactly first, else as the first entry in byte order that matches it without regard
// to letter case (DOS folds only a-z).
#ifndef QUIREFOLD_DOS_FILES_HOST_PATHS_H_
#define QUIREFOLD_DOS_FILES_HOST_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quirefold {

// The host path a DOS name means, with relative names taken from `currentDirectory` (a host
// path); 0 or a DOS error number (the host's through DosError). `forCreate`: the name must follow
// the DOS rules (64 otherwise), and a missing file gets its name in upper case. `isDirectory`
// tells a name that ends in a separator (or is a bare drive): the directory itself. `found`,
// where asked: the file's entry was there (as it was looked up, a moment ago). A large
// directory is not read whole: the name's case variants are looked up one by one instead, in
// byte order, where that costs less.
int ResolveDosName(const std::string& currentDirectory, std::string_view dosName, bool forCreate,
                   std::string& hostPath, bool& isDirectory, bool* found = nullptr);

// The host paths ResolveDosName looks up one by one for the files of these names where their
// directory is large (each name itself, then every case variant of it); none for a name whose
// directory is read whole instead, or cannot be found.
std::vector<std::string> ProbedLookups(const std::string& currentDirectory,
                                       const std::vector<std::string>& dosNames);

// `directory` + "/" + `name` (one separator).
std::string JoinHost(const std::string& directory, const std::string& name);
// The directory part of a host path: "." when it has none, "/" for the root.
std::string DirectoryOf(const std::string& hostPath);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_PATHS_H_
