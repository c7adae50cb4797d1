// The stop report: how a failed operation ends the program.
#ifndef QUIREFOLD_CONSOLE_STOP_REPORT_H_
#define QUIREFOLD_CONSOLE_STOP_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_files/dos_errors.h"
#include "dos_files/file_services.h"

namespace quirefold {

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

// A file name as a POSIX shell reads it back, so that no byte of it reaches a terminal raw:
// bare when it holds only letters, digits and %+,-./:=@_; otherwise in single quotes ('\'' for
// a quote), with every byte outside printable ASCII written between the quoted parts as $'\n'
// (\a \b \t \n \v \f \r) or $'\ooo' (octal), 80h to FFh included: a name's bytes may be the
// PC's or the host's, and no locale decides how they look.
std::string QuoteFileName(std::string_view name);

// The failure's own line for standard error, "quirefold: NAME: reason": the name quoted, the
// host's reason (its message text) where the host gave one, else the error's fixed text; without
// a name, "quirefold: reason".
std::string HostFailureLine(int16_t number, const FileFailure& failure);

// Stops the program: writes the report on the console at the cursor, closes every file, waits
// for a key when the console is not redirected, and ends the run with status 1. Whatever ends
// the key wait instead (a termination signal) keeps its own status and still carries the report.
[[noreturn]] void RunError(int16_t number, SourcePlace where = CallerPlace());

// RunError for a failure that concerns a file: the line on standard error names the file and
// tells the reason (a rule of the program's own, without a host reason, gives the error's text).
[[noreturn]] void RunFileError(int16_t number, const FileFailure& failure,
                               SourcePlace where = CallerPlace());

// RunError with `error`, a file service's answer, unless it is 0, naming the file and the host's
// reason that the service kept. The report names the place of the call, so each failing file
// operation keeps an address of its own.
void StopOnFileError(int error, SourcePlace where = CallerPlace());

// Console output as the BIOS teletype does it, into the active page at its cursor: CR, LF, BS
// and BEL act; other bytes are written keeping the cell's attribute; wraps at column 80 and
// scrolls the page up below row 25.
void ConsoleWrite(std::string_view bytes);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_STOP_REPORT_H_
