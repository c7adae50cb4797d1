#include "console/stop_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/quit_key.h"
#include "console/run_end.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

constexpr uint8_t kDefaultAttr = 0x07;

struct ErrorEntry {
  int16_t number;
  std::string_view text;
};

constexpr ErrorEntry kErrorTexts[] = {
    {error_number::kOutOfMemory, "Out of memory"},
    {error_number::kOutOfStringSpace, "Out of string space"},
    {error_number::kFileNotFound, "File not found"},
    {error_number::kFileAlreadyOpen, "File already open"},
    {error_number::kDeviceIoError, "Device I/O error"},
    {error_number::kDiskFull, "Disk full"},
    {error_number::kBadFileName, "Bad file name"},
    {error_number::kTooManyFiles, "Too many files"},
    {error_number::kDeviceUnavailable, "Device unavailable"},
    {error_number::kPermissionDenied, "Permission denied"},
    {error_number::kDiskNotReady, "Disk not ready"},
    {error_number::kDiskMediaError, "Disk-media error"},
    {error_number::kPathFileAccessError, "Path/File access error"},
    {error_number::kPathNotFound, "Path not found"},
};

// The source file's name without directories and extension.
std::string_view FileStem(std::string_view path) {
  if (std::size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  if (std::size_t dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// Eight characters: the stem's letters and digits in upper case, cut or filled with '_'.
std::string ModuleName(std::string_view stem) {
  std::string name;
  for (char c : stem) {
    if (name.size() == 8) break;
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  name.resize(8, '_');
  return name;
}

// A 16-bit checksum of the module's file name (FNV-1a folded), so that every module has a
// segment of its own and the offset (the line) tells the places within it apart.
uint16_t ModuleSegment(std::string_view stem) {
  uint32_t hash = 2166136261u;
  for (char c : stem) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

// Scrolls the page starting at `start` up one row; the new bottom row is blank.
void ScrollUp(Machine& machine, uint16_t segment, uint32_t start) {
  for (uint32_t i = 0; i < 24 * 160; ++i) {
    machine.WriteVideo(segment, start + i, machine.ReadVideo(segment, start + i + 160));
  }
  for (uint32_t i = 24 * 160; i < 25 * 160; i += 2) {
    machine.WriteVideo(segment, start + i, ' ');
    machine.WriteVideo(segment, start + i + 1, kDefaultAttr);
  }
}

bool IsBareNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("%+,-./:=@_", c) != nullptr);
}

// The byte inside $'...': a C escape letter where the shell has one, else three octal digits.
std::string EscapedByte(unsigned char c) {
  static constexpr char kLetters[] = "abtnvfr";  // codes 7 to 13
  if (c >= 7 && c <= 13) return {'\\', kLetters[c - 7]};
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
  return octal;
}

// Ends the run with `ending` after the report is on the console (the files are closed by
// then); on a console a key is awaited first.
[[noreturn]] void Stop(ProgramExit ending) {
  Machine& machine = TheMachine();
  if (!machine.ConsoleRedirected()) {
    try {
      ConsoleWrite("\r\nHit any key to return to system");
      machine.ShowFrame();
      machine.Delay(150);
      while (machine.KeyWaiting()) machine.ReadKey();  // keys typed ahead do not answer
      machine.ReadKey();
      ConsoleWrite("\r\n");
    } catch (ProgramExit& exit) {
      // A signal ended the wait: its status and its line stand, and the reason is still told
      // before them.
      exit.report = ending.report;
      exit.hostLine =
          exit.hostLine.empty() ? ending.hostLine : ending.hostLine + "\n" + exit.hostLine;
      throw;
    }
  }
  throw ending;
}

[[noreturn]] void StopWithReport(int16_t number, const SourcePlace& where,
                                 const FileFailure& failure) {
  // From here on every key is an ordinary key: F10 too ends the wait.
  StopKeyboardWatch();
  // Before the report: page 68 goes back as it was (a failed run leaves none of its text in
  // it), every file is closed and the pages completed are on the disk. Errors here have nowhere
  // to go: the run has failed already, and the report tells why.
  SettleOwed(RunEnd::kFailure);
  FileServices& files = TheMachine().Files();
  files.CloseAll();
  files.CommitAll();
  const std::string line = StopReportLine(number, where);
  ConsoleWrite("\r\n" + line + "\r\n");
  Stop(ProgramExit{1, line + "\n", HostFailureLine(number, failure)});
}

}  // namespace

std::string QuoteFileName(std::string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return IsBareNameByte(static_cast<unsigned char>(c));
      })) {
    return std::string(name);
  }
  std::string out;
  bool quoted = false;   // inside '...'
  bool escaped = false;  // inside $'...'
  for (char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F) {
      if (escaped) out += '\'';
      escaped = false;
      if (!quoted) out += '\'';
      quoted = true;
      out += c == '\'' ? std::string("'\\''") : std::string(1, byte);
    } else {
      if (quoted) out += '\'';
      quoted = false;
      if (!escaped) out += "$'";
      escaped = true;
      out += EscapedByte(c);
    }
  }
  if (quoted || escaped) out += '\'';
  return out.empty() ? "''" : out;
}

std::string HostFailureLine(int16_t number, const FileFailure& failure) {
  std::string line = "quirefold: ";
  if (!failure.name.empty()) line += QuoteFileName(failure.name) + ": ";
  if (!failure.reason.empty()) {
    line += failure.reason;
  } else if (!failure.hostMessage.empty()) {
    line += failure.hostMessage;
  } else {
    line += ErrorText(number);
  }
  return line;
}

std::string_view ErrorText(int16_t number) {
  for (const ErrorEntry& entry : kErrorTexts) {
    if (entry.number == number) return entry.text;
  }
  return "Unprintable error";
}

std::string StopReportLine(int16_t number, const SourcePlace& where) {
  const std::string_view stem = FileStem(where.file);
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", ModuleSegment(stem),
                static_cast<unsigned>(where.line) & 0xFFFFu);
  return std::string(ErrorText(number)) + " in module " + ModuleName(stem) + " at address " +
         address;
}

void ConsoleWrite(std::string_view bytes) {
  Machine& machine = TheMachine();
  const uint16_t segment = machine.DisplayedSegment();
  const uint32_t start = machine.DisplayedOffset();
  const uint8_t page = machine.bios.activePage & 7;
  int row = machine.bios.cursorPosition[page] >> 8;
  int column = machine.bios.cursorPosition[page] & 0xFF;
  auto newLine = [&] {
    if (++row > 24) {
      row = 24;
      ScrollUp(machine, segment, start);
    }
  };
  for (char c : bytes) {
    switch (c) {
      case '\r': column = 0; break;
      case '\n': newLine(); break;
      case '\b':
        if (column > 0) --column;
        break;
      case '\a': machine.Bell(); break;
      default:
        machine.WriteVideo(segment, start + static_cast<uint32_t>(2 * (row * 80 + column)),
                           static_cast<uint8_t>(c));
        if (++column == 80) {
          column = 0;
          newLine();
        }
    }
  }
  machine.SetCursorPosition(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void StopOnFileError(int error, SourcePlace where) {
  if (error == 0) return;
  // Taken before anything else touches the files: closing them may fail too.
  const FileFailure failure = TheMachine().Files().LastFailure();
  StopWithReport(static_cast<int16_t>(error), where, failure);
}

void RunError(int16_t number, SourcePlace where) {
  StopWithReport(number, where, FileFailure{});
}

void RunFileError(int16_t number, const FileFailure& failure, SourcePlace where) {
  StopWithReport(number, where, failure);
}

}  // namespace quirefold
