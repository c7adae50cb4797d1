// What the console probe tells the console tests of its machine: the displayed page as the
// machine's video memory holds it, the cursor, the blink choice, the bells and every key and
// mouse press it read. The probe writes a new report whenever it has drawn something and is
// about to wait; a report replaces the last one whole (written beside it, then moved over it),
// so a reader never sees half of one.
#ifndef QUIREFOLD_TESTS_SMOKE_PROBE_WIN32_CONSOLE_REPORT_H_
#define QUIREFOLD_TESTS_SMOKE_PROBE_WIN32_CONSOLE_REPORT_H_

#include <windows.h>

#include <cstdint>
#include <string>

namespace quirefold {

struct ProbeReport {
  static constexpr uint32_t kMagic = 0x51465052;  // "QFPR"
  uint32_t magic = kMagic;
  uint32_t sequence = 0;     // 1 for the first report of a run, then counting up
  uint8_t cells[4000] = {};  // character, attribute, ... of rows 1-25
  uint8_t blink = 1;
  uint8_t screenOutOfSight = 0;
  uint8_t keyboardFlags = 0;
  uint16_t cursorPosition = 0;  // high byte row, low byte column, from 0
  uint16_t cursorShape = 0;
  int32_t bells = 0;
  uint32_t mousePresses[3] = {};  // left, right, middle
  uint32_t keyCount = 0;
  uint16_t keys[512] = {};  // character code | scan code << 8 of each key read, in order
  int32_t value = 0;        // what the mode measured (milliseconds, steps), -1 for nothing
  int32_t otherValue = 0;
  int32_t thirdValue = 0;
};

inline bool WriteProbeReport(const std::wstring& path, const ProbeReport& report) {
  const std::wstring partial = path + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, &report, sizeof report, &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != sizeof report) return false;
  // A reader may hold the last report open for a moment.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    Sleep(2);
  }
  return false;
}

// False while there is no whole report at `path`.
inline bool ReadProbeReport(const std::wstring& path, ProbeReport& report) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const BOOL read = ReadFile(file, &report, sizeof report, &got, nullptr);
  CloseHandle(file);
  return read && got == sizeof report && report.magic == ProbeReport::kMagic;
}

}  // namespace quirefold

#endif  // QUIREFOLD_TESTS_SMOKE_PROBE_WIN32_CONSOLE_REPORT_H_
