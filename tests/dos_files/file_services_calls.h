// Calls of the file services that the tests of every host's files make again and again: a file
// written whole, opened for reading, read whole.
#ifndef QUIREFOLD_TESTS_DOS_FILES_FILE_SERVICES_CALLS_H_
#define QUIREFOLD_TESTS_DOS_FILES_FILE_SERVICES_CALLS_H_

#include <cstdint>
#include <string>

#include "dos_files/file_services.h"

namespace quirefold::testing {

// Writes `bytes` as a new file through the services; returns the error number.
inline int CreateWith(FileServices& files, const std::string& dosName, const std::string& bytes) {
  int handle = -1;
  if (int error = files.Create(dosName, handle); error != 0) return error;
  if (int error = files.Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      error != 0) {
    files.Close(handle);
    return error;
  }
  return files.Close(handle);
}

// The error number of opening the file for reading (closed again at once).
inline int OpenReadError(FileServices& files, const std::string& dosName) {
  int handle = -1;
  const int error = files.OpenRead(dosName, 0, handle);
  if (error == 0) files.Close(handle);
  return error;
}

// The whole file read through the services, or the error number as text.
inline std::string ReadWhole(FileServices& files, const std::string& dosName) {
  int handle = -1;
  if (int error = files.OpenRead(dosName, 0, handle); error != 0) {
    return "error " + std::to_string(error);
  }
  std::string bytes;
  uint8_t buffer[7];  // small reads come from the read-ahead
  std::size_t count = 0;
  while (files.Read(handle, buffer, sizeof buffer, count) == 0 && count > 0) {
    bytes.append(reinterpret_cast<char*>(buffer), count);
  }
  files.Close(handle);
  return bytes;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_DOS_FILES_FILE_SERVICES_CALLS_H_
