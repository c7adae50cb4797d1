// The error numbers of the program's operations: the file services answer with them and the stop
// report names them. Each number has its fixed text in the stop report.
#ifndef QUIREFOLD_DOS_FILES_DOS_ERRORS_H_
#define QUIREFOLD_DOS_FILES_DOS_ERRORS_H_

#include <cstdint>

namespace quirefold::error_number {

inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kOutOfStringSpace = 14;  // also: a service without scratch space
inline constexpr int16_t kBadHandle = 52;         // a handle that is not open (for that use)
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kFileAlreadyOpen = 55;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kDiskNotReady = 71;
inline constexpr int16_t kDiskMediaError = 72;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;

}  // namespace quirefold::error_number

#endif  // QUIREFOLD_DOS_FILES_DOS_ERRORS_H_
