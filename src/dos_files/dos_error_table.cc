#include "dos_files/dos_error_table.h"

#include "dos_files/dos_errors.h"

namespace quirefold {

namespace {

// Whether the operation works on names, where a name the host refuses is a bad file name and a
// missing entry is the file's or a directory's.
bool WorksOnNames(FileOperation operation) {
  return operation == FileOperation::kOpen || operation == FileOperation::kCreate ||
         operation == FileOperation::kLookup;
}

}  // namespace

int16_t DosErrorOf(FileOperation operation, HostFailure kind) {
  using namespace error_number;
  const bool names = WorksOnNames(operation);
  switch (kind) {
    case HostFailure::kNone: return 0;
    // Opening a source: the file itself is missing. Creating one: the file is made, so what is
    // missing is a directory of its path (gone since it was looked up). Looking up: a directory.
    case HostFailure::kNotFound:
      if (operation == FileOperation::kOpen) return kFileNotFound;
      return names ? kPathNotFound : kDeviceIoError;
    case HostFailure::kPathNotFound: return names ? kPathNotFound : kDeviceIoError;
    case HostFailure::kAccessDenied: return kPermissionDenied;
    case HostFailure::kIsDirectory: return kPathFileAccessError;
    case HostFailure::kTooManyFiles: return kTooManyFiles;
    case HostFailure::kNoSpace:
    case HostFailure::kFileTooLarge: return kDiskFull;
    case HostFailure::kNoMemory: return kOutOfMemory;
    // On a name: the host refuses the name. On an open file (EINVAL, ERROR_INVALID_PARAMETER):
    // the file does not take the call, a device's failure.
    case HostFailure::kBadName:
    case HostFailure::kInvalid: return names ? kBadFileName : kDeviceIoError;
    // A handle the host no longer knows (a closed standard input, a console's output buffer
    // given as a source): the device failed the program.
    case HostFailure::kBadHandle: return kDeviceIoError;
    case HostFailure::kNoDevice: return kDeviceUnavailable;
    case HostFailure::kNotReady: return kDiskNotReady;
    case HostFailure::kMediaError: return kDiskMediaError;
    // A name taken where a new file was to be made: no file can be made of it.
    case HostFailure::kExists: return names ? kPathFileAccessError : kDeviceIoError;
    case HostFailure::kWouldBlock:
    case HostFailure::kNotSupported:
    case HostFailure::kCrossDevice:
    case HostFailure::kIoError: return kDeviceIoError;
  }
  return kDeviceIoError;
}

}  // namespace quirefold
