// Where a DOS name leads on a host: the name taken apart by the DOS rules (dos_names.h), its
// base directory the host's, and each component looked up the DOS way: the name itself first,
// else, where the host's own lookup keeps letter case apart, the first entry in byte order that
// matches it without regard to case (DOS folds only a-z).
#ifndef QUIREFOLD_DOS_FILES_DOS_PATHS_H_
#define QUIREFOLD_DOS_FILES_DOS_PATHS_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/file_host.h"

namespace quirefold {

struct ResolvedName {
  HostPath path;
  // The name ends in a separator (or is a bare drive): `path` is the directory itself.
  bool isDirectory = false;
  // The file's entry was there, as it was looked up a moment ago.
  bool found = false;
  // The file's own name in its directory, as it was found or is to be made.
  std::string entry;
};

// The host path a DOS name means, each component in DOS's form (a dot or blanks at its end
// stand for nothing; one that is no name, as "OFFER.TXT.", is 64). `forCreate`: the name must
// follow the DOS rules (64 otherwise), and a file that is not there gets its name in DOS's
// upper case. A directory of
// the name that is missing, or no directory, is 76. A large directory is not read whole: the
// name's case variants are looked up one by one instead, in byte order, where that costs less.
DosFailure ResolveDosName(FileHost& host, std::string_view dosName, bool forCreate,
                          ResolvedName& resolved);

// The host paths ResolveDosName looks up one by one for the files of these names where their
// directory is large (each name itself, then every case variant of it); none for a name whose
// directory is read whole instead, or cannot be found, and none where the host folds case.
std::vector<HostPath> ProbedLookups(FileHost& host, const std::vector<std::string>& dosNames);

// `dosName` with its file's own name as the file `resolved` is named in its directory (or is to
// be named, made new): the name a failure or a listing tells.
std::string NameAsStored(FileHost& host, std::string_view dosName, const ResolvedName& resolved);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_DOS_PATHS_H_
