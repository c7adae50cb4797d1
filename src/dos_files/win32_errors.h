// How Windows's errors (GetLastError) become the program's DOS error numbers, the first of them
// in a file-service call kept with the system's words for it.
#ifndef QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_
#define QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_

#include <cstdint>
#include <string>

namespace quirefold {

// The one place where Windows's error codes become DOS error numbers (dos_errors.h).
// `missingIsDirectory`: a missing entry is a directory of the path rather than the file itself.
int DosErrorOfWin32(uint32_t hostError, bool missingIsDirectory = false);

// The system's text for `hostError` (FormatMessageW) on one line, without its closing full stop,
// in the console's output code page (the OEM code page where the process has no console);
// "Windows error N" where the system has none.
std::string Win32Message(uint32_t hostError);

// What one file-service call met: the first host error behind its DOS error, or the reason of a
// refusal of the service's own.
struct Win32CallErrors {
  uint32_t first = 0;
  const char* reason = nullptr;  // a static text

  void Begin() {
    first = 0;
    reason = nullptr;
  }
  // DosErrorOfWin32, noting `hostError` when it is the call's first.
  int Dos(uint32_t hostError, bool missingIsDirectory = false) {
    if (first == 0 && reason == nullptr) first = hostError;
    return DosErrorOfWin32(hostError, missingIsDirectory);
  }
  // GetLastError's error, as Dos.
  int Last(bool missingIsDirectory = false);
  int Refuse(int dosError, const char* why) {
    if (first == 0 && reason == nullptr) reason = why;
    return dosError;
  }
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_ERRORS_H_
