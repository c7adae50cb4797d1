#include "screen_kit/platform/win32_console_platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "dos_files/waitable.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/win32_console_cells.h"
#include "screen_kit/platform/win32_console_keys.h"
#include "screen_kit/platform/win32_console_setup.h"

namespace quirefold {

namespace {

using Clock = std::chrono::steady_clock;

// Frames at check points are at least this far apart (about 60 a second); an opening panel's
// frames stay this long each.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// The longest wait for a source that has nothing to give before its reader looks again.
constexpr int kSourceWaitMs = 50;
constexpr std::size_t kCellsShown = std::size_t{kConsoleScreenRows} * kConsoleScreenColumns;

// The frame timer: once armed, it asks for a check point (RequestCheckPoint) when the interval
// has run out and notes the frame as due, so that the step boundaries between frames need no
// clock. A waitable timer, waited on by a thread of its own.
class FrameTimer {
 public:
  FrameTimer() {
    timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (timer_ != nullptr && stop_ != nullptr) thread_ = std::thread([this] { Run(); });
  }
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;
  ~FrameTimer() {
    if (thread_.joinable()) {
      SetEvent(stop_);
      thread_.join();
    }
    if (timer_ != nullptr) CloseHandle(timer_);
    if (stop_ != nullptr) CloseHandle(stop_);
  }

  bool Ready() const { return thread_.joinable(); }

  void Arm(std::chrono::milliseconds interval) {
    if (!Ready()) return;
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(interval.count()) * 10000;  // relative, in 100 ns
    running_.store(true);
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
  }

  // Did the timer run out since it was last asked (or is none running)? Clears the note.
  bool TakeDue() {
    if (due_.exchange(false)) return true;
    return !running_.load();
  }

 private:
  void Run() {
    const HANDLE handles[2] = {stop_, timer_};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      running_.store(false);
      due_.store(true);
      RequestCheckPoint();
    }
  }

  HANDLE timer_ = nullptr;
  HANDLE stop_ = nullptr;
  std::atomic<bool> due_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

CHAR_INFO CharInfoOf(ConsoleCell cell) {
  CHAR_INFO info;
  info.Char.UnicodeChar = static_cast<WCHAR>(cell.glyph);
  info.Attributes = cell.attributes;
  return info;
}

// The cursor of the displayed page (a monochrome adapter has one page).
uint16_t CursorPosition(const Machine& machine) {
  const bool mono = machine.bios.crtPort == kMonoCrtPort;
  return machine.bios.cursorPosition[mono ? 0 : machine.bios.activePage & 7];
}

// Blanks over the whole screen buffer: what lies beyond the 80 x 25 cells stays so.
void ClearBuffer(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(screen, 0x07, cells, COORD{0, 0}, &written);
}

}  // namespace

struct ConsoleMachine::State {
  explicit State(FileServices& fileServices) : files(fileServices) {}
  FileServices& files;
  FrameTimer timer;
  Clock::time_point lastFrame{};
  // What the console shows: character | attribute << 8 per cell of the view, -1 unknown.
  std::vector<int> shown = std::vector<int>(kCellsShown, -1);
  std::vector<CHAR_INFO> row = std::vector<CHAR_INFO>(kConsoleScreenColumns);
  bool shownBlink = true;
  int shownTop = 0;
  SMALL_RECT window{0, 0, -1, -1};  // the part of the screen buffer the user sees
  bool noticeShown = false;
  bool drawn = false;  // the first frame is drawn whole, over blanks of the PC's colours
  bool cursorKnown = false;
  ConsoleCursor cursor;
  COORD cursorAt{-1, -1};
  DWORD buttons = 0;  // the mouse buttons down at the last mouse event
  std::vector<KeyStroke> strokes;
  // Last, so that it ends first: the console is given back before the rest goes.
  ConsoleSession console;
};

ConsoleMachine::ConsoleMachine(std::unique_ptr<State> state) : state_(std::move(state)) {
  // The frame timer asks for the check points a frame needs; the others cost next to nothing.
  seesEveryCheckPoint = !state_->timer.Ready();
  keysFromConsole = true;
  TakeWindow();
}

ConsoleMachine::~ConsoleMachine() = default;

FileServices& ConsoleMachine::Files() {
  return state_->files;
}

bool ConsoleMachine::ConsoleRedirected() const {
  DWORD mode = 0;
  return !(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode));
}

bool ConsoleMachine::TakeWindow() {
  State& s = *state_;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(s.console.screen, &info)) return false;
  const SMALL_RECT& w = info.srWindow;
  if (w.Left == s.window.Left && w.Top == s.window.Top && w.Right == s.window.Right &&
      w.Bottom == s.window.Bottom) {
    return false;
  }
  s.window = w;
  screenOutOfSight = ConsoleTooSmall(w.Right - w.Left + 1, w.Bottom - w.Top + 1);
  return true;
}

void ConsoleMachine::ShowNotice() {
  State& s = *state_;
  ClearBuffer(s.console.screen);
  const int columns = s.window.Right - s.window.Left + 1;
  const int rows = s.window.Bottom - s.window.Top + 1;
  const std::vector<std::string_view> lines = TooSmallNoticeLines(columns, rows);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    for (std::size_t c = 0; c < line.size(); ++c) {
      s.row[c] = CharInfoOf(ConsoleCell{static_cast<char16_t>(line[c]), 0x07});
    }
    const auto top = static_cast<SHORT>(s.window.Top + static_cast<SHORT>(i));
    SMALL_RECT rect{s.window.Left, top, static_cast<SHORT>(s.window.Left + line.size() - 1), top};
    WriteConsoleOutputW(s.console.screen, s.row.data(), COORD{static_cast<SHORT>(line.size()), 1},
                        COORD{0, 0}, &rect);
  }
  const CONSOLE_CURSOR_INFO hidden{s.cursor.size > 0 ? s.cursor.size : 25, FALSE};
  SetConsoleCursorInfo(s.console.screen, &hidden);
  s.cursor = ConsoleCursor{false, hidden.dwSize};
  s.cursorKnown = true;
  s.noticeShown = true;
}

// Draws the cells of the view that differ from what the console shows: in each row with changes,
// the span from the first changed cell to the last.
void ConsoleMachine::DrawCells(bool full) {
  State& s = *state_;
  const uint16_t segment = DisplayedSegment();
  const uint32_t start = DisplayedOffset();
  const uint8_t* memory = VideoBytes(segment);
  const std::size_t size = VideoSize(segment);
  const uint8_t* page = start < size ? memory + start : memory + size;
  const std::size_t pageSize = start < size ? size - start : 0;
  const int rowsShown = std::min<int>(s.window.Bottom - s.window.Top + 1, kConsoleScreenRows);
  const int cursorRow = CursorPosition(*this) >> 8;
  const int top = FirstRowShown(page, pageSize, rowsShown, cursorRow);
  if (top != s.shownTop || BlinkEnabled() != s.shownBlink) full = true;
  s.shownTop = top;
  s.shownBlink = BlinkEnabled();
  if (full) {
    ClearBuffer(s.console.screen);
    std::fill(s.shown.begin(), s.shown.end(), -1);
  }
  for (int row = 0; row < rowsShown; ++row) {
    int first = -1;
    int last = -1;
    for (int column = 0; column < kConsoleScreenColumns; ++column) {
      const std::size_t cell =
          static_cast<std::size_t>(row) * kConsoleScreenColumns + static_cast<std::size_t>(column);
      const std::size_t at = 2 * (static_cast<std::size_t>(top) * kConsoleScreenColumns + cell);
      const uint8_t character = at + 1 < pageSize ? page[at] : 0x20;
      const uint8_t attribute = at + 1 < pageSize ? page[at + 1] : 0x07;
      // Every cell of the row, so that the span written between changed cells holds what the
      // console shows there already.
      s.row[static_cast<std::size_t>(column)] =
          CharInfoOf(ConsoleCellOf(character, attribute, s.shownBlink));
      const int value = character | attribute << 8;
      if (s.shown[cell] == value) continue;
      s.shown[cell] = value;
      if (first < 0) first = column;
      last = column;
    }
    if (first < 0) continue;
    const auto y = static_cast<SHORT>(s.window.Top + row);
    SMALL_RECT rect{static_cast<SHORT>(s.window.Left + first), y,
                    static_cast<SHORT>(s.window.Left + last), y};
    WriteConsoleOutputW(s.console.screen, s.row.data(), COORD{kConsoleScreenColumns, 1},
                        COORD{static_cast<SHORT>(first), 0}, &rect);
  }
}

void ConsoleMachine::ShowCursor() {
  State& s = *state_;
  const uint16_t position = CursorPosition(*this);
  const int viewRow = (position >> 8) - s.shownTop;
  const int column = position & 0xFF;
  const int rowsShown = std::min<int>(s.window.Bottom - s.window.Top + 1, kConsoleScreenRows);
  ConsoleCursor look = ConsoleCursorOf(bios.cursorShape);
  if (viewRow < 0 || viewRow >= rowsShown || column >= kConsoleScreenColumns) look.visible = false;
  if (look.visible) {
    const COORD at{static_cast<SHORT>(s.window.Left + column),
                   static_cast<SHORT>(s.window.Top + viewRow)};
    if (at.X != s.cursorAt.X || at.Y != s.cursorAt.Y) {
      SetConsoleCursorPosition(s.console.screen, at);
      s.cursorAt = at;
    }
  }
  if (!s.cursorKnown || look != s.cursor) {
    const CONSOLE_CURSOR_INFO info{look.size, look.visible ? TRUE : FALSE};
    SetConsoleCursorInfo(s.console.screen, &info);
    s.cursor = look;
    s.cursorKnown = true;
  }
}

void ConsoleMachine::Present() {
  State& s = *state_;
  s.lastFrame = Clock::now();
  s.timer.Arm(kFrameInterval);
  bool full = TakeWindow() || !s.drawn;
  s.drawn = true;
  if (screenOutOfSight) {
    if (!s.noticeShown || full) ShowNotice();
    return;
  }
  if (s.noticeShown) {
    s.noticeShown = false;
    full = true;
  }
  DrawCells(full);
  ShowCursor();
}

void ConsoleMachine::Rest(Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || ConsoleGoneNoted()) return;
    WaitForSingleObject(ConsoleWakeEvent(), static_cast<DWORD>(left.count()));
  }
}

void ConsoleMachine::ShowFrame() {
  Present();
  Rest(state_->lastFrame + kFrameInterval);
}

void ConsoleMachine::Delay(int milliseconds) {
  Present();
  Rest(Clock::now() + std::chrono::milliseconds(milliseconds));
}

void ConsoleMachine::WaitForSource(int handle) {
  Present();
  const Waitable wakeUps[] = {reinterpret_cast<Waitable>(state_->console.input),
                              reinterpret_cast<Waitable>(ConsoleWakeEvent())};
  Files().WaitForBytes(handle, wakeUps, kSourceWaitMs);
  // Keys typed meanwhile are noted now, for the reader's check point; a closed console ends the
  // run here.
  PumpInput(false);
}

void ConsoleMachine::AtCheckPoint() {
  ThrowIfConsoleGone();
  State& s = *state_;
  const bool due =
      s.timer.Ready() ? s.timer.TakeDue() : Clock::now() - s.lastFrame >= kFrameInterval;
  if (!due) return;
  PumpInput(false);
  Present();
}

void ConsoleMachine::OnBell() {
  DWORD written = 0;
  WriteConsoleW(state_->console.screen, L"\a", 1, &written, nullptr);
}

void ConsoleMachine::PumpInput(bool wait) {
  State& s = *state_;
  if (wait) Present();
  for (;;) {
    ThrowIfConsoleGone();
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(s.console.input, &waiting)) {
      NoteConsoleGone();
      continue;
    }
    if (waiting == 0) {
      if (!wait) return;
      const HANDLE wake[2] = {s.console.input, ConsoleWakeEvent()};
      if (WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_FAILED) NoteConsoleGone();
      continue;
    }
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(s.console.input, records, std::min<DWORD>(waiting, 64), &count)) {
      NoteConsoleGone();
      continue;
    }
    bool arrived = false;
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        bios.keyboardFlags = static_cast<uint8_t>((bios.keyboardFlags & kInsertFlag) |
                                                  ShiftFlagsOf(key.dwControlKeyState));
        s.strokes.clear();
        AppendKeyStrokes(
            ConsoleKeyEvent{key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode,
                            key.wVirtualScanCode, static_cast<char16_t>(key.uChar.UnicodeChar),
                            key.dwControlKeyState},
            s.strokes);
        for (const KeyStroke& stroke : s.strokes) DeliverStroke(stroke);
        arrived = arrived || !s.strokes.empty();
      } else if (record.EventType == MOUSE_EVENT) {
        const DWORD buttons = record.Event.MouseEvent.dwButtonState;
        const MousePresses presses = PressesBetween(s.buttons, buttons);
        s.buttons = buttons;
        for (int button = 0; button < 3; ++button) {
          for (int n = 0; n < presses.count[button]; ++n) AddMousePress(button);
          arrived = arrived || presses.count[button] > 0;
        }
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        // The keys after it were typed at the new size: too small, DeliverStroke refuses them.
        Present();
      }
    }
    if (arrived || !wait) return;
  }
}

std::unique_ptr<Machine> OpenConsoleMachine(FileServices& files, std::string& error,
                                            ConsoleSetupHook afterStep) {
  try {
    auto state = std::make_unique<ConsoleMachine::State>(files);
    if (!OpenConsole(state->console, error, afterStep)) return nullptr;
    // From here the machine holds the console; until then `state` did.
    auto machine = std::unique_ptr<ConsoleMachine>(new ConsoleMachine(std::move(state)));
    if (afterStep != nullptr) afterStep("machine");
    return machine;
  } catch (const std::exception& e) {
    std::string reason;
    for (const char* c = e.what(); *c != '\0' && reason.size() < 40; ++c) {
      reason += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    }
    error = "cannot set up the console: " + reason;
    return nullptr;
  }
}

}  // namespace quirefold
