// DOS file names: how a name splits into drive, directories and file, the rules a name must
// follow before a file of that name is created, and DOS's letter-case folding.
#ifndef QUIREFOLD_DOS_FILES_DOS_NAMES_H_
#define QUIREFOLD_DOS_FILES_DOS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace quirefold {

// A DOS name taken apart. Both \ and / separate; repeated separators count as one. The last
// component is the file's name, empty when the name ends in a separator (or is a bare drive).
// Each component is in DOS's own form (DosComponentForm), as every host is to look it up.
struct DosPath {
  char drive = 0;         // the drive letter in upper case, or 0 for none
  bool absolute = false;  // a separator right after the drive (or at the start)
  std::vector<std::string> directories;
  std::string file;
  // Every component is a name; false where one is none (DosComponentForm), which no file has.
  bool wellFormed = true;
};
DosPath SplitDosPath(std::string_view name);

// A component of a name as DOS means it: blanks and a dot at its end stand for nothing ("D."
// is D with an empty extension, "D " and "D ." are D too), and "." and ".." stay the
// directories they name. False where the component is no name: nothing is left of it, or a
// dot stands in its extension ("OFFER.TXT.", "..."). So a host that would strip them itself
// (Windows) and one that would not (POSIX) find the same file for one name.
bool DosComponentForm(std::string_view component, std::string& form);

// Whether a file of this name may be created: no control characters and none of "+,:;<=>[]|*?
// anywhere (a colon only as the drive's), every component a name, and a last component (in
// DOS's form) of 1 to 8 characters, optionally a dot and 0 to 3 more, with no second dot.
bool IsCreatableDosName(std::string_view name);

// A name in DOS's letter case: a-z become A-Z, every other byte stands for itself.
std::string FoldDosCase(std::string_view name);

// Whether two names are the same to DOS once each is folded (FoldDosCase).
bool SameDosName(std::string_view a, std::string_view b);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_DOS_NAMES_H_
