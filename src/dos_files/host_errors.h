// How the host's errors become the program's DOS error numbers, and the host's errno behind the
// first of them in the file-service call under way (kept so that a failure that ends the program
// can name the host's reason).
#ifndef QUIREFOLD_DOS_FILES_HOST_ERRORS_H_
#define QUIREFOLD_DOS_FILES_HOST_ERRORS_H_

namespace quirefold {

// A file-service call begins: no host error has been met in it yet.
void BeginHostCall();
// The host's errno behind the first DosError of the call under way; 0 when there was none.
int HostErrorOfCall();
// A refusal of the file services' own for the call under way, with the reason to tell (a static
// text, "not a regular file"); returns `dosError`. HostReasonOfCall: that reason, or null.
int RefuseWithReason(int dosError, const char* reason);
const char* HostReasonOfCall();

// The one place where host errors become DOS error numbers (dos_errors.h). `missingIsDirectory`:
// a missing entry is a directory of the path rather than the file itself. Call it on the
// program's own thread only: it notes the errno for the call under way.
int DosError(int hostErrno, bool missingIsDirectory = false);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_ERRORS_H_
