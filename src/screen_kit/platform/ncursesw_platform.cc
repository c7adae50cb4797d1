#include "screen_kit/platform/ncursesw_platform.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "dos_files/file_services.h"
#include "dos_files/waitable.h"
#include "screen_kit/platform/cell_look.h"
#include "screen_kit/platform/ncursesw_cell_look.h"
#include "screen_kit/platform/ncursesw_input.h"
#include "screen_kit/platform/ncursesw_setup.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/posix_signals.h"

namespace quirefold {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kMinRows = 24;
// Frames at check points are at least this far apart (about 60 a second); an opening panel's
// frames stay this long each.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// The longest wait for a source that has nothing to give before its reader looks again.
constexpr int kSourceWaitMs = 50;
// How often a key wait looks whether the terminal is the program's again while it is away.
constexpr int kAwayLookMs = 500;

enum class CursorLook { kUnknown, kHidden, kUnderline, kBlock };

}  // namespace

struct TerminalMachine::State {
  TerminalFeatures features;
  FileServices* files = nullptr;  // the caller's, which outlive the machine
  TerminalInput input;
  Clock::time_point lastFrame{};
  // What the terminal shows: character | attribute << 8 per cell of the view, -1 unknown.
  std::vector<int> shown =
      std::vector<int>(static_cast<std::size_t>(kScreenRows) * kScreenColumns, -1);
  bool shownBlink = true;
  int shownTop = 0;
  int rows = 0;
  int columns = 0;
  bool noticeShown = false;
  CursorLook cursor = CursorLook::kUnknown;
  // The terminal is not the program's now: given back for a stop, or continued in the
  // background. Nothing is drawn and no key read until it is taken again.
  bool away = false;
  bool redrawAll = false;  // the next frame draws every cell, at the terminal's size now
  // Last, so that it ends first: the terminal is given back before the rest goes.
  TerminalSession terminal;
};

TerminalMachine::TerminalMachine(std::unique_ptr<State> state) : state_(std::move(state)) {
  // The frame timer asks for the check points a frame needs; the others cost next to nothing.
  seesEveryCheckPoint = !FrameTimerReady();
  screenOutOfSight = TooSmall();
  keysFromConsole = true;
}

TerminalMachine::~TerminalMachine() {
  DisarmFrameTimer();
  if (!state_->features.hasAlternateScreen && !state_->away && InForeground(state_->terminal.fd)) {
    // Without an alternate screen the program's screen would stay behind in the shell.
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);
    wrefresh(stdscr);
  }
  // The state's terminal session restores the rest.
}

FileServices& TerminalMachine::Files() {
  return *state_->files;
}

bool TerminalMachine::ConsoleRedirected() const {
  return !(isatty(0) && isatty(1));
}

namespace {

bool RowHoldsText(const uint8_t* memory, std::size_t size, uint32_t start) {
  for (int column = 0; column < kScreenColumns; ++column) {
    const std::size_t at = start + 2 * static_cast<std::size_t>(column);
    if (at >= size) return false;
    uint8_t c = memory[at];
    if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
  }
  return false;
}

// Draws the cells of rows `top` to `top + rows - 1` of the page at `memory[start]` that differ
// from what `shown` says the terminal shows.
void DrawChangedCells(const uint8_t* memory, std::size_t size, uint32_t start, int top, int rows,
                      bool blink, const TerminalFeatures& features, std::vector<int>& shown) {
  cchar_t cell;
  const std::size_t first = start + 2 * static_cast<std::size_t>(top) * kScreenColumns;
  std::size_t index = 0;  // of the cell in `shown`, and of the view's cell from `first`
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column, ++index) {
      const std::size_t at = first + 2 * index;
      uint8_t character = at + 1 < size ? memory[at] : 0x20;
      uint8_t attribute = at + 1 < size ? memory[at + 1] : 0x07;
      int value = character | attribute << 8;
      int& was = shown[index];
      if (was == value) continue;
      was = value;
      MakeCursesCell(LookOfCell(character, attribute, blink, features.colours, features.utf8),
                     cell);
      mvwadd_wch(stdscr, row, column, &cell);
    }
  }
}

// The notice's cells: light grey on black, as the PC's plain text.
constexpr uint8_t kNoticeAttribute = 0x07;

// Writes `text` (ASCII) from row `row` on, in lines of at most `columns` cells broken at blanks
// (a word longer than a line is cut), as far as row `rows` - 1, in the notice's colours; returns
// the row after the last written.
int ShowWrapped(int row, std::string_view text, int rows, int columns,
                const TerminalFeatures& features) {
  cchar_t cell;
  while (!text.empty() && row < rows && columns > 0) {
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(columns));
    if (length < text.size()) {
      const std::size_t blank = text.rfind(' ', length);
      if (blank != std::string_view::npos && blank > 0) length = blank;
    }
    for (std::size_t i = 0; i < length; ++i) {
      MakeCursesCell(LookOfCell(static_cast<uint8_t>(text[i]), kNoticeAttribute, true,
                                features.colours, features.utf8),
                     cell);
      mvwadd_wch(stdscr, row, static_cast<int>(i), &cell);
    }
    ++row;
    text.remove_prefix(length);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return row;
}

// Refreshes the screen with the cursor in `look` at row `row`, column `column` of the view.
// `shown` is the look the terminal has, and becomes `look`.
void RefreshWithCursor(CursorLook look, int row, int column, const TerminalFeatures& features,
                       int fd, CursorLook& shown) {
  if (look != CursorLook::kHidden) wmove(stdscr, row, column);
  if (look == CursorLook::kHidden && shown != CursorLook::kHidden) curs_set(0);
  wrefresh(stdscr);
  if (look != CursorLook::kHidden && look != shown) {
    if (features.setCursorStyle != nullptr) {
      curs_set(1);
      // DECSCUSR 1 is a blinking block, 3 a blinking underline, as the PC's cursor blinks.
      const char* style = tiparm(features.setCursorStyle, look == CursorLook::kBlock ? 1 : 3);
      if (style != nullptr) {
        [[maybe_unused]] ssize_t ignored = write(fd, style, std::strlen(style));
      }
    } else {
      curs_set(look == CursorLook::kBlock ? 2 : 1);
    }
  }
  shown = look;
}

}  // namespace

void TerminalMachine::FollowJobControl() {
  State& s = *state_;
  if (!JobControlPending() && !s.away) return;
  if (TakeStopAsked()) {
    HandTerminalBack(s.terminal);
    s.away = true;
    StopAsAsked();
  }
  // Continued, or stopped without a word (SIGSTOP): the terminal's modes are whatever the shell
  // left. Taken again only in the foreground; in the background the run goes on unseen, until
  // `fg` continues it once more.
  const bool continuedNow = TakeContinued();
  if ((continuedNow || s.away) && InForeground(s.terminal.fd)) {
    TakeTerminalBack(s.terminal);
    s.away = false;
    s.cursor = CursorLook::kUnknown;
    s.redrawAll = true;
  } else if (continuedNow) {
    s.away = true;
  }
}

void TerminalMachine::Present() {
  State& s = *state_;
  s.lastFrame = Clock::now();
  ArmFrameTimer(static_cast<int>(kFrameInterval.count()));
  if (s.away) return;
  bool full = s.redrawAll;
  s.redrawAll = false;
  if (full) {
    TakeSize(s.terminal.fd, s.rows, s.columns);
    screenOutOfSight = TooSmall();
    clearok(curscr, TRUE);
  }
  if (TakeResize()) {
    TakeSize(s.terminal.fd, s.rows, s.columns);
    screenOutOfSight = TooSmall();
    clearok(curscr, TRUE);
    full = true;
  }
  if (screenOutOfSight) {
    if (!s.noticeShown || full) {
      wattrset(stdscr, A_NORMAL);
      werase(stdscr);
      const int next = ShowWrapped(0, "Please enlarge the terminal to 80 x 24 or more.", s.rows,
                                   s.columns, s.features);
      ShowWrapped(next, "Until then, keys are refused with a bell; F10 quits.", s.rows, s.columns,
                  s.features);
      curs_set(0);
      s.cursor = CursorLook::kHidden;
      wrefresh(stdscr);
      s.noticeShown = true;
    }
    return;
  }
  if (s.noticeShown) {
    s.noticeShown = false;
    werase(stdscr);
    full = true;
  }

  const uint16_t segment = DisplayedSegment();
  const uint32_t start = DisplayedOffset();
  const uint8_t* memory = VideoBytes(segment);
  const std::size_t size = VideoSize(segment);
  const int shownRows = std::min(s.rows, kScreenRows);
  const bool mono = bios.crtPort == kMonoCrtPort;
  const uint16_t position = bios.cursorPosition[mono ? 0 : bios.activePage & 7];
  const int cursorRow = position >> 8;
  const int cursorColumn = position & 0xFF;
  // At 24 rows the last row is left out, unless it holds text and the cursor stands there.
  int top = 0;
  if (shownRows < kScreenRows && cursorRow == kScreenRows - 1 &&
      RowHoldsText(memory, size, start + 2 * kScreenColumns * (kScreenRows - 1))) {
    top = kScreenRows - shownRows;
  }
  if (top != s.shownTop || BlinkEnabled() != s.shownBlink) full = true;
  s.shownTop = top;
  s.shownBlink = BlinkEnabled();
  if (full) std::fill(s.shown.begin(), s.shown.end(), -1);
  DrawChangedCells(memory, size, start, top, shownRows, s.shownBlink, s.features, s.shown);

  // The cursor: hidden by bit 5 of its start line; a tall shape is the insert cursor (block),
  // a short one the overtype cursor (underline).
  const int startLine = bios.cursorShape >> 8;
  const int endLine = bios.cursorShape & 0xFF;
  CursorLook look = CursorLook::kHidden;
  const int viewRow = cursorRow - top;
  if ((startLine & kCursorHidden) == 0 && viewRow >= 0 && viewRow < shownRows &&
      cursorColumn < kScreenColumns) {
    look = endLine - startLine + 1 >= 4 ? CursorLook::kBlock : CursorLook::kUnderline;
  }
  RefreshWithCursor(look, viewRow, cursorColumn, s.features, s.terminal.fd, s.cursor);
}

bool TerminalMachine::TooSmall() const {
  return state_->rows < kMinRows || state_->columns < kScreenColumns;
}

void TerminalMachine::Rest(Clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || EndingSignal() != 0) return;
    struct pollfd wake = {WakeFd(), POLLIN, 0};
    if (poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(left.count())) > 0) DrainWakePipe();
  }
}

void TerminalMachine::ShowFrame() {
  Present();
  Rest(state_->lastFrame + kFrameInterval);
}

void TerminalMachine::Delay(int milliseconds) {
  Present();
  Rest(Clock::now() + std::chrono::milliseconds(milliseconds));
}

void TerminalMachine::WaitForSource(int handle) {
  Present();
  State& s = *state_;
  // Bytes that may start a sequence are taken as typed when their delay runs out.
  const int timeout = TimeoutForPendingKeys(s.input, kSourceWaitMs);
  // Away, keys typed are someone else's.
  const Waitable wakeUps[] = {WakeFd(), s.away ? kNoWaitable : s.terminal.fd};
  Files().WaitForBytes(handle, wakeUps, timeout);
  // Keys typed meanwhile are noted now, for the reader's check point; a signal ends the run here.
  PumpInput(false);
}

void TerminalMachine::AtCheckPoint() {
  FollowJobControl();
  const bool due =
      FrameTimerReady() ? TakeFrameDue() : Clock::now() - state_->lastFrame >= kFrameInterval;
  if (!due) return;
  PumpInput(false);
  Present();
}

void TerminalMachine::OnBell() {
  beep();
}

void TerminalMachine::PumpInput(bool wait) {
  if (wait) Present();
  std::vector<KeyStroke> strokes;
  for (;;) {
    ThrowIfEnding();
    if (JobControlPending() || state_->away) {
      FollowJobControl();
      if (!state_->away && wait) Present();  // taken again: the whole screen first
    }
    if (state_->away) {
      // Nothing is read from a terminal that is not the program's; what ends the run or gives
      // the terminal back wakes the wait, and the foreground is looked at now and then.
      if (!wait) return;
      struct pollfd wake = {WakeFd(), POLLIN, 0};
      if (poll(&wake, wake.fd >= 0 ? 1 : 0, kAwayLookMs) > 0) DrainWakePipe();
      continue;
    }
    if (ResizePending()) Present();
    if (!ReadTerminalKeys(state_->input, wait, strokes)) continue;  // ends at ThrowIfEnding
    // The size the keys were typed at: too small, DeliverStroke refuses them.
    if (!strokes.empty() && ResizePending()) Present();
    for (const KeyStroke& stroke : strokes) DeliverStroke(stroke);
    if (!strokes.empty() || !wait) return;
  }
}

std::unique_ptr<Machine> OpenTerminalMachine(FileServices& files, std::string& error,
                                             SetupStepHook afterStep) {
  try {
    auto state = std::make_unique<TerminalMachine::State>();
    TerminalMachine::State& s = *state;
    s.files = &files;
    if (!OpenTerminal(s.terminal, s.features, error, afterStep)) return nullptr;
    TakeSize(s.terminal.fd, s.rows, s.columns);
    s.input.fd = s.terminal.fd;
    s.input.decoder = KeyDecoder(s.features.utf8);
    s.input.escDelayMs = EscDelayFrom(std::getenv("ESCDELAY"));
    AddTerminfoKeys(s.input.decoder, std::getenv("TERM"));

    // From here the machine holds the terminal; until then `state` did.
    auto machine = std::unique_ptr<TerminalMachine>(new TerminalMachine(std::move(state)));
    if (machine->state_->features.colours == ColourForm::kMonochrome) {
      machine->ConfigureAdapter(true);
    }
    if (afterStep != nullptr) afterStep("machine");
    return machine;
  } catch (const std::exception& e) {
    error = "cannot set up the terminal: " + Printable(e.what());
    return nullptr;
  }
}

}  // namespace quirefold
