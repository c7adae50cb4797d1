/*
 * Takes DOS names apart and judges them by their text alone, without asking a host. SplitDosPath
 * cuts a name at its separators and passes the components through DosComponentForm;
 * IsCreatableDosName builds on that split and adds the character and length rules. FoldDosCase and
 * SameDosName share one letter folding, so they agree on which names are equal.
 */
#include "dos_files/dos_names.h"

#include <algorithm>
#include <cstdint>

namespace quirefold {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0]);
}

// Takes the byte unsigned: as a signed char, a byte above 0x7F would be negative and count as a
// control character. Such bytes are allowed.
bool IsForbiddenCharacter(uint8_t c) {
  if (c < 0x20) return true;
  for (char forbidden : std::string_view("\"+,:;<=>[]|*?")) {
    if (c == static_cast<uint8_t>(forbidden)) return true;
  }
  return false;
}

}  // namespace

bool DosComponentForm(std::string_view component, std::string& form) {
  // Settled first, as dropping the trailing dot below would leave neither of them a name.
  if (component == "." || component == "..") {
    form = component;
    return true;
  }
  const auto dropBlanks = [&component] {
    while (!component.empty() && component.back() == ' ') component.remove_suffix(1);
  };
  dropBlanks();
  // At most one dot goes: "D ." becomes "D", while "A.B." still holds a dot and is emptied.
  if (!component.empty() && component.back() == '.') {
    component.remove_suffix(1);  // an empty extension
    dropBlanks();
    // The dot dropped was the name's one dot, or there was a second.
    if (component.find('.') != std::string_view::npos) component = {};
  }
  form = component;
  return !component.empty();
}

// A component becomes a directory when a separator follows it, and what is left over is the file:
// "c:\docs\\a.txt" gives drive C, absolute, directory "docs" and file "a.txt".
DosPath SplitDosPath(std::string_view name) {
  DosPath path;
  if (HasDrive(name)) {
    path.drive = static_cast<char>(name[0] >= 'a' ? name[0] - 'a' + 'A' : name[0]);
    name.remove_prefix(2);
  }
  path.absolute = !name.empty() && IsSeparator(name.front());
  std::string component;
  std::string form;
  const auto takeComponent = [&]() -> std::string {
    if (!DosComponentForm(component, form)) path.wellFormed = false;
    return form;
  };
  for (char c : name) {
    if (!IsSeparator(c)) {
      component.push_back(c);
    } else if (!component.empty()) {
      path.directories.push_back(takeComponent());
      component.clear();
    }
  }
  path.file = component.empty() ? std::string() : takeComponent();
  return path;
}

bool IsCreatableDosName(std::string_view name) {
  // The drive's colon is cut off before the character test, so "C:A" passes and "C:A:B" does not.
  std::string_view rest = HasDrive(name) ? name.substr(2) : name;
  for (char c : rest) {
    if (IsForbiddenCharacter(static_cast<uint8_t>(c))) return false;
  }
  const DosPath path = SplitDosPath(name);
  if (!path.wellFormed) return false;
  const std::string& file = path.file;
  const std::size_t dot = file.find('.');
  const std::string_view base = std::string_view(file).substr(0, dot);
  // The base is empty for a name ending in a separator, and for ".TXT" or "..".
  if (base.empty() || base.size() > 8) return false;
  if (dot == std::string::npos) return true;
  const std::string_view extension = std::string_view(file).substr(dot + 1);
  // The second test catches "A.B.C", whose extension "B.C" is within 3 characters.
  return extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

namespace {

char FoldDosLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string FoldDosCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldDosLetter(c);
  return folded;
}

bool SameDosName(std::string_view a, std::string_view b) {
  // The lengths are compared first because this form of std::equal reads `b` as far as `a` runs.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldDosLetter(x) == FoldDosLetter(y);
         });
}

}  // namespace quirefold
