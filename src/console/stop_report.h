// The stop report: how a failed operation ends the program.
#ifndef QUIREFOLD_CONSOLE_STOP_REPORT_H_
#define QUIREFOLD_CONSOLE_STOP_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quirefold {

// Error numbers the program's operations raise.
namespace error_number {
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kOutOfStringSpace = 14;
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
}  // namespace error_number

// A place in the program's source: the file's name and the line, as the compiler gives them.
struct SourcePlace {
  const char* file = "";
  int line = 0;
};

// The place this call stands at; as a default argument, the place of the caller of the function
// it belongs to. g++ and clang++ both give these builtins the caller's place there.
constexpr SourcePlace CallerPlace(const char* file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
  return SourcePlace{file, line};
}

// The fixed text of an error number ("Disk full"); an unknown number gives "Unprintable error".
std::string_view ErrorText(int16_t number);

// The report's second line for an error raised at `where`, without its line ending:
// "<text> in module <NAME8> at address hhhh:hhhh". The module name is formed from the source
// file's name, the address from the file and the line, so two failing places never share one.
std::string StopReportLine(int16_t number, const SourcePlace& where);

// Stops the program: writes the report on the console at the cursor, closes every file, waits
// for a key when the console is not redirected, and ends the run with status 1.
[[noreturn]] void RunError(int16_t number, SourcePlace where = CallerPlace());

// Console output as the BIOS teletype does it, into the active page at its cursor: CR, LF, BS
// and BEL act; other bytes are written keeping the cell's attribute; wraps at column 80 and
// scrolls the page up below row 25.
void ConsoleWrite(std::string_view bytes);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_STOP_REPORT_H_
