// The console machine through a real console. The probe (win32_console_probe.exe, beside this
// program) runs the machine in this program's console; the tests type into the console with
// WriteConsoleInputW, read what it shows with ReadConsoleOutputW and compare it cell for cell with
// the probe's video memory, and check that the console is as it was once the probe has ended,
// however it ended. They need a console: tools/wine_console_run.sh gives them one in a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "smoke/probe/win32_console_report.h"
#include "smoke/win32_console_util.h"

namespace quirefold {
namespace {

// Empty when the console shows the probe's video memory cell for cell (ScreenDifference).
std::string ScreenDifference(const ProbeReport& report, const Screen& screen, int rows = 25,
                             int firstRow = 0) {
  return ScreenDifference(report.cells, report.blink != 0, screen, rows, firstRow);
}

// Waits until the console shows the report's cells (`rows` of them from row `firstRow` + 1, from
// the window's first row); the difference when it does not.
std::string WaitForCells(const ProbeReport& report, int rows = 25, int firstRow = 0) {
  std::string why;
  if (WaitForScreen([&](const Screen& s) {
        return (why = ScreenDifference(report, s, rows, firstRow)).empty();
      })) {
    return "";
  }
  return why;
}

// --- The probe.

class Probe {
 public:
  Probe(const std::string& mode, const std::string& argument = "") {
    static int runs = 0;
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    reportPath_ = std::wstring(folder) + L"qf_console_probe_" +
                  std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++runs) + L".bin";
    DeleteFileW(reportPath_.c_str());
    std::wstring command = L"\"" + BesideThisProgram(L"win32_console_probe.exe") + L"\" " +
                           Widen(mode) + L" \"" + reportPath_ + L"\"";
    if (!argument.empty()) command += L" " + Widen(argument);
    // Its standard error into a pipe of ours; its other streams are this program's.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errorWrite = nullptr;
    CreatePipe(&errorRead_, &errorWrite, &inherit, 1 << 16);
    SetHandleInformation(errorRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = errorWrite;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &start, &process_) != 0;
    CloseHandle(errorWrite);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, kWaitMs);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(errorRead_);
    DeleteFileW(reportPath_.c_str());
    DeleteFileW((reportPath_ + L".part").c_str());
  }

  bool Started() const { return started_; }

  // Waits for a report with at least `sequence` and reads it; false when none comes.
  bool WaitReport(uint32_t sequence, ProbeReport& report) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < until) {
      if (ReadProbeReport(reportPath_, report) && report.sequence >= sequence) return true;
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) {
        return ReadProbeReport(reportPath_, report) && report.sequence >= sequence;
      }
      Sleep(5);
    }
    return false;
  }

  // The probe's exit status once it has ended; -1 when it does not end in time.
  int WaitExit() {
    if (WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

  // What the probe wrote on its standard error (once it has ended).
  std::string Errors() {
    std::string text;
    char buffer[512];
    DWORD got = 0;
    DWORD waiting = 0;
    while (PeekNamedPipe(errorRead_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
           ReadFile(errorRead_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  std::wstring reportPath_;
  HANDLE errorRead_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

class ConsoleMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConsoleHandle input(L"CONIN$");
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input.handle, &mode))
        << "no console: run these tests through tools/wine_console_run.sh";
    FlushConsoleInputBuffer(input.handle);
    MarkUserConsole(::testing::UnitTest::GetInstance()->current_test_info()->name());
    before_ = TakeConsoleState();
  }

  // The console as SetUp left it: the user's buffer active, unchanged, with its cursor; the
  // input mode as it was.
  void ExpectConsoleAsFound() { EXPECT_EQ(DifferenceOf(before_, TakeConsoleState()), ""); }

  ConsoleState before_;
};

std::string ShowKeys(const uint16_t* keys, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    text += std::to_string(keys[i] & 0xFF) + "/" + std::to_string(keys[i] >> 8) + " ";
  }
  return text;
}

uint16_t Pair(int character, int scan) {
  return static_cast<uint16_t>(character | scan << 8);
}

TEST_F(ConsoleMachineTest, EveryGlyphAndColourCellForCellWithBlinkAndBrightBackgrounds) {
  Probe probe("screen");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  EXPECT_EQ(WaitForCells(report), "") << "blinking chosen";
  EXPECT_FALSE(ReadScreen().cursor.bVisible) << "the probe hides the cursor";

  TypeKey(VK_F2);  // bit 7 as bright backgrounds
  ASSERT_TRUE(probe.WaitReport(2, report));
  ASSERT_EQ(report.blink, 0);
  EXPECT_EQ(WaitForCells(report), "") << "bright backgrounds chosen";
  TypeKey(VK_F2);
  ASSERT_TRUE(probe.WaitReport(3, report));
  ASSERT_EQ(report.blink, 1);
  EXPECT_EQ(WaitForCells(report), "") << "blinking chosen again";

  // The cursor at row 25, column 11, as the insert shape, the overtype shape, hidden.
  const struct {
    WORD key;
    DWORD size;
    BOOL visible;
  } kCursors[] = {{VK_F3, 100, TRUE}, {VK_F4, 25, TRUE}, {VK_F5, 25, FALSE}, {VK_F3, 100, TRUE}};
  uint32_t sequence = 3;
  for (const auto& c : kCursors) {
    TypeKey(c.key);
    ASSERT_TRUE(probe.WaitReport(++sequence, report));
    EXPECT_TRUE(WaitForScreen([&c](const Screen& s) {
      return s.cursor.bVisible == c.visible && (!c.visible || s.cursor.dwSize == c.size);
    })) << "cursor size "
        << c.size << " visible " << c.visible;
    if (c.visible) {
      const Screen screen = ReadScreen();
      EXPECT_EQ(screen.cursorAt.X, 10);
      EXPECT_EQ(screen.cursorAt.Y, 24);
    }
  }
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

// Each key as the console reports it when typed, and the pair the probe reads.
struct TypedKey {
  const char* name;
  WORD virtualKey;
  WCHAR character;
  DWORD state;
  uint16_t pair;           // 0: no key arrives
  bool untypable = false;  // the key no PC key gives (0/0), which the fields refuse with a bell
};

const TypedKey kTypedKeys[] = {
    {"y", 'Y', L'y', 0, Pair(121, 21)},
    {"Shift+Y", 'Y', L'Y', SHIFT_PRESSED, Pair(89, 21)},
    {"5", '5', L'5', 0, Pair(53, 6)},
    {"Shift+5", '5', L'%', SHIFT_PRESSED, Pair(37, 6)},
    {"Ctrl+A", 'A', 1, LEFT_CTRL_PRESSED, Pair(1, 30)},
    {"Ctrl+C", 'C', 3, LEFT_CTRL_PRESSED, Pair(3, 46)},
    {"Ctrl+Shift+Z", 'Z', 26, LEFT_CTRL_PRESSED | SHIFT_PRESSED, Pair(26, 44)},
    {"e acute", VK_OEM_7, L'\u00E9', 0, Pair(130, 0)},
    {"euro sign (refused)", 'E', L'\u20AC', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, 0, true},
    {"Enter", VK_RETURN, L'\r', 0, Pair(13, 28)},
    {"keypad Enter", VK_RETURN, L'\r', ENHANCED_KEY, Pair(13, 28)},
    {"Ctrl+Enter", VK_RETURN, L'\n', LEFT_CTRL_PRESSED, Pair(10, 28)},
    {"Esc", VK_ESCAPE, 27, 0, Pair(27, 1)},
    {"Backspace", VK_BACK, 8, 0, Pair(8, 14)},
    {"Ctrl+Backspace", VK_BACK, 127, LEFT_CTRL_PRESSED, Pair(127, 14)},
    {"Tab", VK_TAB, 9, 0, Pair(9, 15)},
    {"Shift+Tab", VK_TAB, 9, SHIFT_PRESSED, Pair(0, 15)},
    {"F1", VK_F1, 0, 0, Pair(0, 59)},
    {"Shift+F1", VK_F1, 0, SHIFT_PRESSED, Pair(0, 84)},
    {"Ctrl+F1", VK_F1, 0, LEFT_CTRL_PRESSED, Pair(0, 94)},
    {"F7", VK_F7, 0, 0, Pair(0, 65)},
    {"F11", VK_F11, 0, 0, Pair(0, 133)},
    {"Shift+F12", VK_F12, 0, SHIFT_PRESSED, Pair(0, 136)},
    {"Up", VK_UP, 0, ENHANCED_KEY, Pair(0, 72)},
    {"Shift+Up", VK_UP, 0, ENHANCED_KEY | SHIFT_PRESSED, Pair(0, 72)},
    {"Down", VK_DOWN, 0, ENHANCED_KEY, Pair(0, 80)},
    {"Left", VK_LEFT, 0, ENHANCED_KEY, Pair(0, 75)},
    {"Right", VK_RIGHT, 0, ENHANCED_KEY, Pair(0, 77)},
    {"Ctrl+Left", VK_LEFT, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED, Pair(0, 115)},
    {"Ctrl+Right", VK_RIGHT, 0, ENHANCED_KEY | RIGHT_CTRL_PRESSED, Pair(0, 116)},
    {"Home", VK_HOME, 0, ENHANCED_KEY, Pair(0, 71)},
    {"keypad Home", VK_HOME, 0, 0, Pair(0, 71)},
    {"Ctrl+Home", VK_HOME, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED, Pair(0, 119)},
    {"End", VK_END, 0, ENHANCED_KEY, Pair(0, 79)},
    {"Ctrl+End", VK_END, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED, Pair(0, 117)},
    {"PgUp", VK_PRIOR, 0, ENHANCED_KEY, Pair(0, 73)},
    {"PgDn", VK_NEXT, 0, ENHANCED_KEY, Pair(0, 81)},
    {"Shift+PgDn", VK_NEXT, 0, ENHANCED_KEY | SHIFT_PRESSED, Pair(0, 81)},
    {"Ins", VK_INSERT, 0, ENHANCED_KEY, Pair(0, 82)},
    {"Del", VK_DELETE, 0, ENHANCED_KEY, Pair(0, 83)},
    {"Ctrl+Del", VK_DELETE, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED, Pair(0, 147)},
    {"Alt+X", 'X', L'x', LEFT_ALT_PRESSED, Pair(0, 45)},
    {"Caps Lock", VK_CAPITAL, 0, CAPSLOCK_ON, 0},
    {"Caps Lock on, A", 'A', L'A', CAPSLOCK_ON, Pair(65, 30)},
};

TEST_F(ConsoleMachineTest, KeysArriveAsThePcKeyboardsPairsAndTheScreenFollows) {
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  EXPECT_EQ(WaitForCells(report), "");
  ASSERT_EQ(report.keyboardFlags & 0x80, 0) << "insert off at the start";

  std::vector<uint16_t> expected;
  for (const TypedKey& key : kTypedKeys) {
    TypeKey(key.virtualKey, key.character, key.state);
    if (key.pair != 0 || key.untypable) expected.push_back(key.pair);
  }
  const auto count = static_cast<uint32_t>(expected.size());
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (report.keyCount < count && Clock::now() < until) {
    probe.WaitReport(report.sequence + 1, report);
  }
  ASSERT_EQ(report.keyCount, count) << ShowKeys(report.keys, report.keyCount);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.keys[i], expected[i])
        << "key " << i << ": got " << ShowKeys(&report.keys[i], 1) << "want "
        << ShowKeys(&expected[i], 1);
  }
  EXPECT_NE(report.keyboardFlags & 0x80, 0) << "Ins flipped the insert flag";
  // The screen after the whole typed run, the last keys' lines on it, cell for cell.
  EXPECT_EQ(WaitForCells(report), "");

  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, KeysTypedAheadAreAllKept) {
  // Typed before the probe starts, and on while it sets up: none may be lost or reordered.
  std::vector<INPUT_RECORD> ahead;
  std::vector<uint16_t> expected;
  for (int i = 0; i < 150; ++i) {
    const auto letter = static_cast<WCHAR>('a' + i % 26);
    for (const INPUT_RECORD& r : Stroke(static_cast<WORD>('A' + i % 26), letter)) {
      ahead.push_back(r);
    }
    expected.push_back(letter);
  }
  Type(std::vector<INPUT_RECORD>(ahead.begin(), ahead.begin() + 100));
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  Type(std::vector<INPUT_RECORD>(ahead.begin() + 100, ahead.end()));
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (report.keyCount < expected.size() && Clock::now() < until) {
    probe.WaitReport(report.sequence + 1, report);
  }
  ASSERT_EQ(report.keyCount, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.keys[i] & 0xFF, expected[i]) << "key " << i;
  }
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, MousePressesAreCountedPerButton) {
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  auto mouse = [](DWORD buttons, DWORD flags = 0) {
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition = COORD{10, 5};
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwEventFlags = flags;
    return record;
  };
  constexpr DWORD kLeft = FROM_LEFT_1ST_BUTTON_PRESSED;
  constexpr DWORD kRight = RIGHTMOST_BUTTON_PRESSED;
  constexpr DWORD kMiddle = FROM_LEFT_2ND_BUTTON_PRESSED;
  Type({mouse(kLeft), mouse(kLeft, MOUSE_MOVED), mouse(0), mouse(kLeft), mouse(kLeft | kRight),
        mouse(0), mouse(kMiddle), mouse(0), mouse(0, MOUSE_MOVED)});
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (report.mousePresses[0] + report.mousePresses[1] + report.mousePresses[2] < 4 &&
         Clock::now() < until) {
    probe.WaitReport(report.sequence + 1, report);
  }
  EXPECT_EQ(report.mousePresses[0], 2u) << "left";
  EXPECT_EQ(report.mousePresses[1], 1u) << "right";
  EXPECT_EQ(report.mousePresses[2], 1u) << "middle";
  EXPECT_EQ(report.keyCount, 0u) << "no key from the mouse";
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

std::u16string Text(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

TEST_F(ConsoleMachineTest, TooSmallAWindowShowsTheNoticeAndRefusesKeysButF10) {
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  ASSERT_EQ(WaitForCells(report), "");

  ResizeWindow(70, 20);
  EXPECT_TRUE(WaitForScreen([](const Screen& s) {
    return s.columns == 70 && s.Row(0) == Text("Please enlarge the terminal to 80 x 24 or more.") &&
           s.Row(1) == Text("Until then, keys are refused with a bell; F10 quits.") &&
           s.Row(2).empty() && !s.cursor.bVisible;
  })) << "the notice at 70 x 20";
  TypeKey('A', L'a');
  TypeKey(VK_RETURN, L'\r');
  TypeKey(VK_SHIFT, 0, SHIFT_PRESSED);  // no key typed: no bell
  // The bells leave no mark on the notice (none of the keys is drawn, nor the bell itself).
  Sleep(100);
  const Screen refused = ReadScreen();
  EXPECT_EQ(refused.Row(1), Text("Until then, keys are refused with a bell; F10 quits."));
  for (int row = 2; row < refused.rows; ++row) EXPECT_EQ(refused.Row(row), u"") << "row " << row;
  ResizeWindow(30, 10);
  EXPECT_TRUE(WaitForScreen([](const Screen& s) {
    return s.columns == 30 && s.Row(0) == Text("Please enlarge the terminal to") &&
           s.Row(1) == Text("80 x 24 or more.") &&
           s.Row(2) == Text("Until then, keys are refused") &&
           s.Row(3) == Text("with a bell; F10 quits.");
  })) << "the notice wrapped at 30 columns";

  // 80 x 24 shows the screen again, rows 1-24; the refused keys never reached the probe.
  ResizeWindow(80, 24);
  EXPECT_EQ(WaitForCells(report, 24), "") << "rows 1-24 at 80 x 24";
  ResizeWindow(80, 25);
  EXPECT_EQ(WaitForCells(report), "") << "the whole screen again at 80 x 25";
  TypeKey('Z', L'z');
  // The probe reports again at each refused key too (its wait ends): wait for the key.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (report.keyCount == 0 && Clock::now() < until) {
    probe.WaitReport(report.sequence + 1, report);
  }
  ASSERT_EQ(report.keyCount, 1u) << ShowKeys(report.keys, report.keyCount);
  EXPECT_EQ(report.keys[0], Pair('z', 44));
  EXPECT_EQ(report.bells, 2) << "each refused key rang the bell, the Shift key alone none";
  EXPECT_EQ(report.screenOutOfSight, 0);

  // F10 gets through while the window is too small.
  ResizeWindow(70, 20);
  EXPECT_TRUE(WaitForScreen([](const Screen& s) { return s.Row(0).rfind(u"Please", 0) == 0; }));
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, TwentyFourRowsFollowTheCursorOntoRow25WhenItHoldsText) {
  Probe probe("screen");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  ResizeWindow(80, 24);
  // Row 25 holds "ROW25" and the cursor (hidden) stands there: rows 2-25 show.
  EXPECT_EQ(WaitForCells(report, 24, 1), "");
  ResizeWindow(80, 25);
  EXPECT_EQ(WaitForCells(report), "");
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, CtrlCAndCtrlBreakAreSwallowed) {
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  // Ctrl+C as the console raises it for every program in it (this one ignores it too).
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // Ctrl+Break and Ctrl+C as the system delivers them to the probe's own handler.
  TypeKey(VK_F9);
  ASSERT_TRUE(probe.WaitReport(report.sequence + 1, report));
  EXPECT_EQ(report.value, 1) << "the handler answers that it handled both";
  // Still running and reading keys.
  TypeKey('Q', L'q');
  ASSERT_TRUE(probe.WaitReport(report.sequence + 1, report));
  EXPECT_EQ(report.keys[report.keyCount - 1], Pair('q', 16));
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, ClosingTheConsoleEndsABusyRunAtItsNextCheckPoint) {
  Probe probe("busy");
  ASSERT_TRUE(probe.Started());
  EXPECT_EQ(probe.WaitExit(), 129) << probe.Errors();
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report));
  std::printf(
      "busy: %d steps a millisecond; %d check points asked for in 300 ms; ended %d us "
      "after the close\n",
      report.value, report.thirdValue, report.otherValue);
  EXPECT_LT(report.otherValue, 1000 * 1000) << "microseconds from the close to the end";
  // Frames at most about 60 a second: in 300 ms no more than 19 timer expiries, and the close.
  EXPECT_LE(report.thirdValue, 25);
  EXPECT_GE(report.thirdValue, 3) << "frames were shown while busy";
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, PanelFramesAndThePauseKeepTheirPace) {
  Probe probe("pacing");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  std::printf("pacing: the error box opened in %d ms, the pause took %d ms\n", report.value,
              report.otherValue);
  EXPECT_GE(report.value, 110) << "seven frames of about 16 ms";
  EXPECT_LT(report.value, 1000);
  EXPECT_GE(report.otherValue, 150);
  EXPECT_LT(report.otherValue, 1000);
  EXPECT_EQ(WaitForCells(report), "");
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

TEST_F(ConsoleMachineTest, KeyToScreenTime) {
  Probe probe("keys");
  ASSERT_TRUE(probe.Started());
  ProbeReport report;
  ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
  ASSERT_EQ(WaitForCells(report), "");
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    const auto letter = static_cast<char>('a' + i);
    const std::u16string line = Text(("KEY " + std::to_string(int{letter}) + " ").c_str());
    const int row = 2 + i % 20;
    const Clock::time_point typed = Clock::now();
    TypeKey(static_cast<WORD>('A' + i), static_cast<WCHAR>(letter));
    ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return s.Row(row).rfind(line, 0) == 0; }))
        << "key " << i;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("key to screen: median %.1f ms, slowest %.1f ms of %zu keys\n", ms[ms.size() / 2],
              ms.back(), ms.size());
  EXPECT_LT(ms[ms.size() / 2], 500.0);
  TypeKey(VK_F10);
  EXPECT_EQ(probe.WaitExit(), 0);
  ExpectConsoleAsFound();
}

// However a run ends, the console is as the run found it.
struct Ending {
  const char* name;
  const char* mode;
  const char* argument;
  WORD key;           // typed once the probe shows its screen; 0 for none
  int status;         // -1: any but 0 (a crash)
  const char* error;  // what the probe's standard error holds
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class ConsoleRestoreTest : public ConsoleMachineTest,
                           public ::testing::WithParamInterface<Ending> {};

TEST_P(ConsoleRestoreTest, TheConsoleIsAsFoundAfterTheEnd) {
  const Ending& ending = GetParam();
  Probe probe(ending.mode, ending.argument);
  ASSERT_TRUE(probe.Started());
  if (ending.key != 0) {
    ProbeReport report;
    ASSERT_TRUE(probe.WaitReport(1, report)) << probe.Errors();
    ASSERT_EQ(WaitForCells(report), "");
    EXPECT_NE(DifferenceOf(before_, TakeConsoleState()), "") << "the probe's own buffer shows";
    TypeKey(ending.key, ending.key == 'X' ? L'x' : 0);
  }
  const int status = probe.WaitExit();
  if (ending.status >= 0) {
    EXPECT_EQ(status, ending.status);
  } else {
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "the crash did not end the probe";
  }
  EXPECT_NE(probe.Errors().find(ending.error), std::string::npos) << probe.Errors();
  ExpectConsoleAsFound();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConsoleRestoreTest,
    ::testing::Values(Ending{"F10", "keys", "", VK_F10, 0, ""},
                      Ending{"ClosedWhileWaitingForAKey", "keys", "", VK_F8, 129, ""},
                      Ending{"Fault", "crash", "fault", 'X', -1, ""},
                      Ending{"Abort", "crash", "abort", 'X', -1, ""},
                      Ending{"UncaughtException", "crash", "throw", 'X', -1, ""},
                      Ending{"SetUpFailsAfterArming", "setup-fault", "armed", 0, 1,
                             "fault at armed (console as found)"},
                      Ending{"SetUpFailsAfterItsScreen", "setup-fault", "screen", 0, 1,
                             "fault at screen (console changed)"},
                      Ending{"SetUpFailsAfterTheModes", "setup-fault", "modes", 0, 1,
                             "fault at modes (console changed)"},
                      Ending{"SetUpFailsAfterTheMachine", "setup-fault", "machine", 0, 1,
                             "fault at machine (console changed)"}),
    [](const ::testing::TestParamInfo<Ending>& ending) { return std::string(ending.param.name); });

}  // namespace
}  // namespace quirefold

int main(int argc, char** argv) {
  return quirefold::RunConsoleTests(argc, argv);
}
