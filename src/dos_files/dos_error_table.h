// The one table from the host's failure kinds (file_host.h) to the program's DOS error numbers,
// the same on every host: what a kind means depends on the operation it failed in.
#ifndef QUIREFOLD_DOS_FILES_DOS_ERROR_TABLE_H_
#define QUIREFOLD_DOS_FILES_DOS_ERROR_TABLE_H_

#include <cstdint>
#include <string>

#include "dos_files/file_host.h"

namespace quirefold {

enum class FileOperation : uint8_t {
  kOpen,    // opening a source for reading
  kCreate,  // opening a page for writing or appending (made when missing)
  kLookup,  // finding a directory of a name, or reading a directory's entries
  kRead,
  kWrite,   // writing, copying, a scratch file's bytes
  kAppend,  // the append's own steps: the lock, the Ctrl-Z window, the put-back
  kClose,
  kCommit,  // putting files and directories on the disk
};

// The DOS error number (dos_errors.h) of a failure of `kind` in `operation`; always one the
// stop report has a text for. kNone gives 0.
int16_t DosErrorOf(FileOperation operation, HostFailure kind);

// How a step of a file-service call failed, by value: its DOS error number (or kNotReadyYet),
// the host's error behind it (none for a refusal by a rule of the services' own), and that
// rule's reason to tell ("not a regular file"), a static text. `dos` 0: it did not fail.
struct DosFailure {
  int dos = 0;
  HostError host;
  const char* reason = nullptr;
  // The file it concerns where that is not the one the call was about (a page's undo record);
  // empty: the call's own.
  std::string file;
  bool Failed() const { return dos != 0; }
};

// The failure of a host primitive in `operation`; none when `error` is none.
inline DosFailure HostFailed(FileOperation operation, const HostError& error) {
  return DosFailure{DosErrorOf(operation, error.kind), error, nullptr, {}};
}
// Not done yet, and no failure: the caller waits and asks again.
inline DosFailure NotReadyYet() {
  return DosFailure{kNotReadyYet, {}, nullptr, {}};
}
// A refusal by a rule of the services' own.
inline DosFailure Refused(int dos, const char* reason = nullptr) {
  return DosFailure{dos, {}, reason, {}};
}

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_DOS_ERROR_TABLE_H_
