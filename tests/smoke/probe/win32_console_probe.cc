// A small program on the Win32 console machine for the console tests: it shows what the machine
// does with cells, colours, the cursor and keys, and tells the tests what its video memory holds
// (win32_console_report.h), independent of the program's own screens.
//
//   win32_console_probe screen REPORT      the 256 glyphs, the 16 x 16 colours; F2 flips bit 7
//                                          between blink and bright backgrounds, F3 shows the
//                                          insert cursor, F4 the overtype cursor, F5 hides it;
//                                          F10 ends
//   win32_console_probe keys REPORT        every key pair and mouse press read goes on the screen
//                                          and into the report; F8 closes the console as the
//                                          system does (its control event on a thread of its
//                                          own), F9 sends Ctrl+Break and Ctrl+C so; F10 ends
//   win32_console_probe busy REPORT        passes check points until the console is closed, 300 ms
//                                          after the start; the report tells the steps a
//                                          millisecond, how long the end took after the close
//                                          and how many check points had more to do than look
//                                          at their flag (the frames asked for)
//   win32_console_probe pacing REPORT      opens the error box's panel and makes the stop report's
//                                          pause; the report tells how long each took; F10 ends
//   win32_console_probe crash REPORT KIND  the screen, then at the first key a crash: "fault" (a
//                                          write through a null pointer), "abort" or "throw" (an
//                                          exception no one catches)
//   win32_console_probe setup-fault REPORT STEP  the console set-up throws after STEP ("armed",
//                                          "screen", ...); the failure is reported as any other
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "console/quit_key.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/platform/win32_console_platform.h"
#include "screen_kit/platform/win32_console_setup.h"
#include "smoke/probe/probe_cells.h"
#include "smoke/probe/win32_console_report.h"

namespace quirefold {
namespace {

using Clock = std::chrono::steady_clock;

// The probe opens no files.
class NoFiles : public FileServices {
 public:
  int OpenRead(std::string_view, uint8_t, int&) override { return error_number::kFileNotFound; }
  int Create(std::string_view, int&) override { return error_number::kPathNotFound; }
  int OpenAppend(std::string_view, int&) override { return error_number::kPathNotFound; }
  int PutBackAppend(int) override { return error_number::kBadHandle; }
  int KeepAppended(int, bool) override { return error_number::kBadHandle; }
  int CommitAppend(int) override { return error_number::kBadHandle; }
  int RecoverAppend(std::string_view, bool& putBack) override {
    putBack = false;
    return 0;
  }
  int Read(int, uint8_t*, std::size_t, std::size_t& count) override {
    count = 0;
    return error_number::kDeviceIoError;
  }
  int Write(int, const uint8_t*, std::size_t) override { return error_number::kDeviceIoError; }
  int Close(int) override { return 0; }
  int CloseAll() override { return 0; }
  int CommitAll() override { return 0; }
};

std::wstring report_path;
ProbeReport report;

void Report(const Machine& m) {
  ++report.sequence;
  const uint8_t* page = m.VideoBytes(m.DisplayedSegment()) + m.DisplayedOffset();
  std::memcpy(report.cells, page, sizeof report.cells);
  report.blink = m.BlinkEnabled() ? 1 : 0;
  report.screenOutOfSight = m.screenOutOfSight ? 1 : 0;
  report.keyboardFlags = m.bios.keyboardFlags;
  report.cursorPosition = m.bios.cursorPosition[m.bios.activePage & 7];
  report.cursorShape = m.bios.cursorShape;
  report.bells = m.Bells();
  WriteProbeReport(report_path, report);
}

void LogKey(Key key) {
  if (report.keyCount < std::size(report.keys)) {
    report.keys[report.keyCount] = static_cast<uint16_t>(key.charCode | key.scanCode << 8);
  }
  ++report.keyCount;
}

// Rows 1-8: codes 0-255, 32 a row. Rows 9-24: background 0-15 (8-15 set bit 7), in each a hex
// digit of the foreground 0-15 and a full block in it. Row 25: "ROW25". Rows 1-8 end with their
// label "Rnn" in columns 71-73.
void DrawScreen(Machine& m) {
  Clear(m);
  for (int code = 0; code < 256; ++code) {
    Put(m, code / 32, code % 32, static_cast<uint8_t>(code), 0x07);
  }
  const char* kHex = "0123456789ABCDEF";
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      const auto attribute = static_cast<uint8_t>(bg << 4 | fg);
      Put(m, 8 + bg, 2 * fg, static_cast<uint8_t>(kHex[fg]), attribute);
      Put(m, 8 + bg, 2 * fg + 1, 0xDB, attribute);
    }
  }
  for (int row = 0; row < 8; ++row) {
    char label[8];
    std::snprintf(label, sizeof label, "R%02d", row + 1);
    Write(m, row, 70, label);
  }
  Write(m, 24, 0, "ROW25");
  m.SetCursorPosition(0, 24, 10);
  m.SetCursorShape(0x20, 0x00);
}

int Screen(Machine& m) {
  DrawScreen(m);
  for (;;) {
    Report(m);
    const Key key = m.ReadKey();
    LogKey(key);
    if (key == pc_key::kF10) return 0;
    if (key == pc_key::F(2)) m.SelectBlinkByBios(!m.BlinkEnabled());
    if (key == pc_key::F(3)) m.SetCursorShape(4, 7);
    if (key == pc_key::F(4)) m.SetCursorShape(6, 7);
    if (key == pc_key::F(5)) m.SetCursorShape(0x26, 7);
  }
}

// The console's control event `event` as the system sends it: on a thread of its own.
void SendControlEvent(DWORD event) {
  std::thread([event] { OnConsoleControl(event); }).detach();
}

int Keys(Machine& m) {
  Clear(m);
  Write(m, 0, 0, "keys:");
  m.SetCursorPosition(0, 0, 6);
  m.SetCursorShape(6, 7);
  int line = 0;
  auto show = [&m, &line](const char* text) {
    char padded[32];
    std::snprintf(padded, sizeof padded, "%-16s", text);
    Write(m, 2 + line % 20, 0, padded);
    Write(m, 2 + (line + 1) % 20, 0, "                ");
    ++line;
  };
  for (;;) {
    while (m.KeyWaiting()) {
      const Key key = m.ReadKey();
      LogKey(key);
      char text[32];
      std::snprintf(text, sizeof text, "KEY %d %d", key.charCode, key.scanCode);
      show(text);
      if (key == pc_key::kF10) {
        Report(m);
        return 0;
      }
      if (key == pc_key::F(8)) SendControlEvent(CTRL_CLOSE_EVENT);
      if (key == pc_key::F(9)) {
        // Both are swallowed: the handler answers TRUE, and the run goes on.
        BOOL handled[2] = {FALSE, FALSE};
        std::thread([&handled] {
          handled[0] = OnConsoleControl(CTRL_BREAK_EVENT);
          handled[1] = OnConsoleControl(CTRL_C_EVENT);
        }).join();
        report.value = handled[0] != FALSE && handled[1] != FALSE ? 1 : 0;
      }
    }
    for (int button = 0; button < 3; ++button) {
      if (const uint16_t presses = m.TakeMousePresses(button); presses > 0) {
        report.mousePresses[button] += presses;
        char text[32];
        std::snprintf(text, sizeof text, "MOUSE %d %d", button, presses);
        show(text);
      }
    }
    Report(m);
    if (!m.KeyWaiting()) m.WaitForInput();
  }
}

int Busy(Machine& m) {
  Clear(m);
  std::atomic<int64_t> closedAt{0};
  const Clock::time_point start = Clock::now();
  std::thread([&closedAt, start] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    closedAt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    OnConsoleControl(CTRL_CLOSE_EVENT);
  }).detach();
  uint64_t steps = 0;
  int32_t asked = 0;
  try {
    for (;; ++steps) {
      // CheckPoint, counting the check points asked for.
      if (check_point_requested != 0) {
        ++asked;
        TakeCheckPoint();
      }
      if (steps % 65536 == 0) {
        char line[32];
        std::snprintf(line, sizeof line, "busy %llu", static_cast<unsigned long long>(steps));
        Write(m, 0, 0, line);
      }
    }
  } catch (const ProgramExit&) {
    const auto ended =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const int64_t closed = closedAt.load();
    report.value = static_cast<int32_t>(steps / static_cast<uint64_t>(closed / 1000 + 1));
    report.otherValue = static_cast<int32_t>(ended - closed);  // microseconds
    report.thirdValue = asked;
    Report(m);
    throw;
  }
}

// The error box (interior rows 13-17, columns 20-60) opening in its seven frames, then a pause of
// 150 ms; the report's value and other value are the milliseconds each took.
int Pacing(Machine& m) {
  const PacedTimes times = OpenPanelAndPause(m);
  report.value = times.opened;
  report.otherValue = times.paused;
  Report(m);
  while (m.ReadKey() != pc_key::kF10) {
  }
  return 0;
}

// The system's own report of a crash (a dialog, or wine's debugger writing into the console the
// tests read) is kept out of the way, by a filter of the probe's own that ends the process at
// once: the machine's filter restores the console and then passes the crash on to it.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void Crash(std::string_view kind) {
  if (kind == "abort") std::abort();
  if (kind == "throw") {
    // From a thread, so that no handler of main's can catch it: std::terminate, then abort.
    std::thread([] { throw std::runtime_error("no one catches this"); }).join();
  }
  *static_cast<volatile int*>(nullptr) = 1;  // NOLINT: the fault is the point
  std::abort();
}

int CrashAfterKey(Machine& m, std::string_view kind) {
  DrawScreen(m);
  Report(m);
  m.ReadKey();
  Crash(kind);
}

// The set-up step to throw after, and the console before the set-up, to tell whether the throw
// came after the set-up had changed it.
std::string fault_step;
DWORD input_mode_found = 0;
CHAR_INFO first_cell_found{};

HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The input mode and the active buffer's first cell, which the console tests make unlike any the
// probe draws.
void LookAtConsole(DWORD& mode, CHAR_INFO& cell) {
  HANDLE input = OpenConsoleHandle(L"CONIN$");
  HANDLE screen = OpenConsoleHandle(L"CONOUT$");
  GetConsoleMode(input, &mode);
  SMALL_RECT rect{0, 0, 0, 0};
  ReadConsoleOutputW(screen, &cell, COORD{1, 1}, COORD{0, 0}, &rect);
  CloseHandle(input);
  CloseHandle(screen);
}

void ThrowAtFaultStep(std::string_view step) {
  if (step != fault_step) return;
  DWORD mode = 0;
  CHAR_INFO cell{};
  LookAtConsole(mode, cell);
  const bool changed = mode != input_mode_found ||
                       cell.Char.UnicodeChar != first_cell_found.Char.UnicodeChar ||
                       cell.Attributes != first_cell_found.Attributes;
  throw std::runtime_error("fault at " + std::string(step) +
                           (changed ? " (console changed)" : " (console as found)"));
}

}  // namespace
}  // namespace quirefold

int main(int argc, char** argv) {
  using namespace quirefold;
  const std::string mode = argc > 2 ? argv[1] : "";
  const bool withArgument = mode == "crash" || mode == "setup-fault";
  if (!(mode == "screen" || mode == "keys" || mode == "busy" || mode == "pacing" ||
        (withArgument && argc > 3))) {
    std::fputs(
        "usage: win32_console_probe screen|keys|busy|pacing REPORT | crash REPORT KIND | "
        "setup-fault REPORT STEP\n",
        stderr);
    return 2;
  }
  const std::string path = argv[2];
  report_path.assign(path.begin(), path.end());
  ConsoleSetupHook afterStep = nullptr;
  if (mode == "setup-fault") {
    fault_step = argv[3];
    LookAtConsole(input_mode_found, first_cell_found);
    afterStep = ThrowAtFaultStep;
  }
  if (mode == "crash") SetUnhandledExceptionFilter(EndAtOnce);
  NoFiles files;
  std::string error;
  std::unique_ptr<Machine> machine = OpenConsoleMachine(files, error, afterStep);
  if (mode == "setup-fault" && machine != nullptr) {
    std::fprintf(stderr, "win32_console_probe: the set-up has no step '%s'\n", fault_step.c_str());
    return 3;
  }
  if (machine == nullptr) {
    std::fprintf(stderr, "win32_console_probe: %s\n", error.c_str());
    return 1;
  }
  SetMachine(machine.get());
  int status = 0;
  try {
    if (mode == "screen") status = Screen(*machine);
    if (mode == "keys") status = Keys(*machine);
    if (mode == "busy") status = Busy(*machine);
    if (mode == "pacing") status = Pacing(*machine);
    if (mode == "crash") status = CrashAfterKey(*machine, argv[3]);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  SetMachine(nullptr);
  machine.reset();
  return status;
}
