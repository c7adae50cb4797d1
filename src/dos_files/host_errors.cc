/*
 * Maps host errnos to DOS error numbers and remembers why the current service call first failed.
 * BeginHostCall must run first, or an earlier call's cause would linger and block the new one. The
 * two variables are unguarded, which ties their use to one thread.
 */
#include "dos_files/host_errors.h"

#include <cerrno>

#include "dos_files/dos_errors.h"

namespace quirefold {

namespace {

// The host's errno behind the first host error of the service call under way; each call starts
// with 0.
int call_host_error = 0;
const char* call_reason = nullptr;

}  // namespace

void BeginHostCall() {
  call_host_error = 0;
  call_reason = nullptr;
}

int RefuseWithReason(int dosError, const char* reason) {
  // A reason never displaces an earlier host error or reason.
  if (call_host_error == 0 && call_reason == nullptr) call_reason = reason;
  return dosError;
}

const char* HostReasonOfCall() {
  return call_reason;
}

int DosError(int hostErrno, bool missingIsDirectory) {
  // After ENOSPC then EIO, the second call returns kDeviceIoError, yet HostErrorOfCall still gives
  // ENOSPC.
  if (call_host_error == 0) call_host_error = hostErrno;
  switch (hostErrno) {
    case ENOENT:
      return missingIsDirectory ? error_number::kPathNotFound : error_number::kFileNotFound;
    case ENOTDIR:
    case ELOOP: return error_number::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return error_number::kPermissionDenied;
    case EISDIR: return error_number::kPathFileAccessError;
    case EMFILE:
    case ENFILE: return error_number::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return error_number::kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return error_number::kBadFileName;
    // Zero lands here too, so callers test for success first.
    default: return error_number::kDeviceIoError;
  }
}

int HostErrorOfCall() {
  return call_host_error;
}

}  // namespace quirefold
