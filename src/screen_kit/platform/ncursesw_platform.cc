#include "screen_kit/platform/ncursesw_platform.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "screen_kit/platform/cp437.h"
#include "dos_files/host_files.h"
#include "screen_kit/platform/key_decoder.h"
#include "screen_kit/platform/pc_keys.h"

// term.h defines macros named after every capability (lines, columns, bell, ...).
#undef lines
#undef columns
#undef bell

namespace quirefold {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kMinRows = 24;
// Frames at check points are at least this far apart (about 60 a second).
constexpr auto kFrameInterval = std::chrono::milliseconds(16);

// --- What the signal handlers share with the machine. Only async-signal-safe work in them.
volatile sig_atomic_t exit_signal = 0;  // TERM or HUP received; ends at the next chance
volatile sig_atomic_t resized = 0;      // WINCH received; redraw at the next frame
int wake_pipe[2] = {-1, -1};            // wakes a key wait when a signal arrives
// The terminal restore for a crash, prepared while the terminal is set up.
volatile sig_atomic_t terminal_active = 0;
int crash_fd = -1;
struct termios crash_termios;
char crash_restore[512];
std::size_t crash_restore_length = 0;

void Wake() {
  int saved = errno;
  if (wake_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(wake_pipe[1], "s", 1);
  }
  errno = saved;
}

void OnExitSignal(int signal_number) {
  if (exit_signal == 0) exit_signal = signal_number;
  Wake();
}

void OnResize(int) {
  resized = 1;
  Wake();
}

void OnCrash(int signal_number) {
  if (terminal_active) {
    [[maybe_unused]] ssize_t ignored = write(crash_fd, crash_restore, crash_restore_length);
    tcsetattr(crash_fd, TCSANOW, &crash_termios);
  }
  // SA_RESETHAND gave the default action back; SA_NODEFER lets it act now.
  raise(signal_number);
}

void Handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

// A terminfo string capability, or nullptr when the terminal has none.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0') return nullptr;
  return value;
}

// What the user may safely see of a value from the environment: printable ASCII, at most 40.
std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0' && out.size() < 40; ++p) {
    out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
  }
  return out;
}

// PC colour number (0 to 7) to ANSI colour number: the PC puts blue in bit 0, ANSI red.
constexpr short kAnsiOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short AnsiColour(int pc) {
  return static_cast<short>(kAnsiOfPc[pc & 7] + (pc & 8));
}

enum class ColourForm {
  kSixteen,     // a pair per PC foreground and background, bright colours as colours
  kEight,       // a pair per base colour pair, bright foregrounds as bold
  kMonochrome,  // no colours: the monochrome adapter's attributes
};

enum class CursorLook { kUnknown, kHidden, kUnderline, kBlock };

// The terminfo keys and the PC keys they give.
struct TerminfoKey {
  const char* name;
  Key key;
};
constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", pc_key::kUp},        {"kcud1", pc_key::kDown},    {"kcub1", pc_key::kLeft},
    {"kcuf1", pc_key::kRight},     {"khome", pc_key::kHome},    {"kend", pc_key::kEnd},
    {"kpp", pc_key::kPgUp},        {"knp", pc_key::kPgDn},      {"kich1", pc_key::kIns},
    {"kdch1", pc_key::kDel},       {"kbs", pc_key::kBackspace}, {"kent", pc_key::kEnter},
    {"kcbt", Key{0, 15}},          {"ka1", pc_key::kHome},      {"ka3", pc_key::kPgUp},
    {"kc1", pc_key::kEnd},         {"kc3", pc_key::kPgDn},      {"kLFT5", pc_key::kCtrlLeft},
    {"kRIT5", pc_key::kCtrlRight}, {"kEND5", pc_key::kCtrlEnd}, {"kHOM5", Key{0, 119}},
    {"kUP5", Key{0, 141}},         {"kDN5", Key{0, 145}},       {"kPRV5", Key{0, 132}},
    {"kNXT5", Key{0, 118}},        {"kDC5", Key{0, 147}},       {"kIC5", Key{0, 146}},
    {"kf1", pc_key::F(1)},         {"kf2", pc_key::F(2)},       {"kf3", pc_key::F(3)},
    {"kf4", pc_key::F(4)},         {"kf5", pc_key::F(5)},       {"kf6", pc_key::F(6)},
    {"kf7", pc_key::F(7)},         {"kf8", pc_key::F(8)},       {"kf9", pc_key::F(9)},
    {"kf10", pc_key::F(10)},       {"kf11", Key{0, 133}},       {"kf12", Key{0, 134}},
};

}  // namespace

void InstallSignalHandlers() {
  if (wake_pipe[0] < 0 && pipe(wake_pipe) == 0) {
    for (int fd : wake_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  Handle(SIGTERM, OnExitSignal, 0);
  Handle(SIGHUP, OnExitSignal, 0);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  // Keys never raise these (raw mode); from outside they are Ctrl+Break, which does nothing.
  Handle(SIGINT, SIG_IGN, 0);
  Handle(SIGQUIT, SIG_IGN, 0);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Handle(crash, OnCrash, SA_RESETHAND | SA_NODEFER);
  }
}

struct TerminalMachine::State {
  int fd = -1;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  struct termios saved;
  bool utf8 = true;
  ColourForm colours = ColourForm::kMonochrome;
  bool hasAlternateScreen = false;
  const char* setCursorStyle = nullptr;    // Ss
  const char* resetCursorStyle = nullptr;  // Se
  HostFiles files{"."};
  KeyDecoder decoder;
  Clock::time_point escDeadline{};
  Clock::time_point lastFrame{};
  // What the terminal shows: character | attribute << 8 per cell of the view, -1 unknown.
  std::vector<int> shown = std::vector<int>(kScreenRows * kScreenColumns, -1);
  bool shownBlink = true;
  int shownTop = 0;
  int rows = 0;
  int columns = 0;
  bool noticeShown = false;
  CursorLook cursor = CursorLook::kUnknown;
};

TerminalMachine::TerminalMachine(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalMachine::~TerminalMachine() {
  State& s = *state_;
  if (!s.hasAlternateScreen) {
    // Without an alternate screen the program's screen would stay behind in the shell.
    wattrset(stdscr, A_NORMAL);
    werase(stdscr);
    wrefresh(stdscr);
  }
  curs_set(1);
  endwin();
  if (s.resetCursorStyle != nullptr) {
    [[maybe_unused]] ssize_t ignored =
        write(s.fd, s.resetCursorStyle, std::strlen(s.resetCursorStyle));
  }
  tcsetattr(s.fd, TCSADRAIN, &s.saved);
  terminal_active = 0;
  delscreen(s.screen);
  std::fclose(s.out);
  std::fclose(s.in);
}

FileServices& TerminalMachine::Files() {
  return state_->files;
}

bool TerminalMachine::ConsoleRedirected() const {
  return !(isatty(0) && isatty(1));
}

namespace {

void ThrowIfEnding() {
  if (exit_signal != 0) throw ProgramExit{128 + exit_signal, ""};
}

// The terminal's size from the tty itself; ncurses is told so that it clips nothing.
void TakeSize(int fd, int& rows, int& columns) {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  } else {
    rows = LINES;
    columns = COLS;
  }
  resize_term(rows, columns);
}

// How one cell looks: the glyph, attributes and colour pair.
void CellLook(uint8_t character, uint8_t attribute, bool blink, ColourForm form, bool utf8,
              cchar_t& cell) {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  bool blank = character == 0x00 || character == 0x20;
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  if (attribute & 0x80) {
    if (blink) {
      attrs |= A_BLINK;
    } else {
      bg |= 8;
    }
  }
  switch (form) {
    case ColourForm::kSixteen: pair = static_cast<short>(fg * 16 + bg); break;
    case ColourForm::kEight:
      pair = static_cast<short>((fg & 7) * 8 + (bg & 7));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourForm::kMonochrome:
      if ((bg & 7) == 7) {
        attrs |= A_REVERSE;
      } else if ((fg & 7) == 0) {
        blank = true;  // black on black: nothing shows
      } else if ((fg & 7) == 1) {
        attrs |= A_UNDERLINE;
      }
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  wchar_t text[2] = {L' ', L'\0'};
  if (!blank) {
    if (utf8) {
      text[0] = static_cast<wchar_t>(Cp437Glyph(character));
    } else {
      PlainGlyph plain = Cp437PlainGlyph(character);
      chtype drawn = plain.lineDrawing != '\0' ? NCURSES_ACS(plain.lineDrawing) : 0;
      if (drawn != 0) {
        text[0] = static_cast<wchar_t>(drawn & A_CHARTEXT);
        attrs |= drawn & A_ATTRIBUTES;
      } else {
        text[0] = static_cast<wchar_t>(plain.ascii);
      }
    }
  }
  setcchar(&cell, text, attrs, pair, nullptr);
}

bool RowHoldsText(const uint8_t* memory, std::size_t size, uint32_t start) {
  for (int column = 0; column < kScreenColumns; ++column) {
    std::size_t at = start + 2 * column;
    if (at >= size) return false;
    uint8_t c = memory[at];
    if (c != 0x00 && c != 0x20 && c != 0xFF) return true;
  }
  return false;
}

}  // namespace

void TerminalMachine::Present() {
  State& s = *state_;
  s.lastFrame = Clock::now();
  bool full = false;
  if (resized) {
    resized = 0;
    TakeSize(s.fd, s.rows, s.columns);
    clearok(curscr, TRUE);
    full = true;
  }
  if (s.rows < kMinRows || s.columns < kScreenColumns) {
    if (!s.noticeShown || full) {
      wattrset(stdscr, A_NORMAL);
      werase(stdscr);
      mvwaddnstr(stdscr, 0, 0, "Please enlarge the terminal to 80 x 24 or more.", s.columns);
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

  cchar_t cell;
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      std::size_t at = start + 2 * ((row + top) * kScreenColumns + column);
      uint8_t character = at + 1 < size ? memory[at] : 0x20;
      uint8_t attribute = at + 1 < size ? memory[at + 1] : 0x07;
      int value = character | attribute << 8;
      int& shown = s.shown[row * kScreenColumns + column];
      if (shown == value) continue;
      shown = value;
      CellLook(character, attribute, s.shownBlink, s.colours, s.utf8, cell);
      mvwadd_wch(stdscr, row, column, &cell);
    }
  }

  // The cursor: hidden by bit 5 of its start line; a tall shape is the insert cursor (block),
  // a short one the overtype cursor (underline).
  const int startLine = bios.cursorShape >> 8;
  const int endLine = bios.cursorShape & 0xFF;
  CursorLook look = CursorLook::kHidden;
  const int viewRow = cursorRow - top;
  if ((startLine & kCursorHidden) == 0 && viewRow >= 0 && viewRow < shownRows &&
      cursorColumn < kScreenColumns) {
    look = endLine - startLine + 1 >= 4 ? CursorLook::kBlock : CursorLook::kUnderline;
    wmove(stdscr, viewRow, cursorColumn);
  }
  if (look == CursorLook::kHidden && s.cursor != CursorLook::kHidden) curs_set(0);
  wrefresh(stdscr);
  if (look != CursorLook::kHidden && look != s.cursor) {
    if (s.setCursorStyle != nullptr) {
      curs_set(1);
      // DECSCUSR 1 is a blinking block, 3 a blinking underline, as the PC's cursor blinks.
      const char* style = tiparm(s.setCursorStyle, look == CursorLook::kBlock ? 1 : 3);
      if (style != nullptr) {
        [[maybe_unused]] ssize_t ignored = write(s.fd, style, std::strlen(style));
      }
    } else {
      curs_set(look == CursorLook::kBlock ? 2 : 1);
    }
  }
  s.cursor = look;
}

void TerminalMachine::ShowFrame() {
  Present();
}

void TerminalMachine::AtCheckPoint() {
  ThrowIfEnding();
  if (Clock::now() - state_->lastFrame < kFrameInterval) return;
  PumpInput(false);
  Present();
}

void TerminalMachine::OnBell() {
  beep();
}

void TerminalMachine::PumpInput(bool wait) {
  State& s = *state_;
  if (wait) Present();
  std::vector<KeyStroke> strokes;
  for (;;) {
    ThrowIfEnding();
    if (resized) Present();
    int timeout = wait ? -1 : 0;
    if (s.decoder.Pending()) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(s.escDeadline - Clock::now());
      timeout = wait ? static_cast<int>(std::max<int64_t>(0, left.count() + 1)) : 0;
    }
    struct pollfd fds[2] = {{s.fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int ready = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) {
      exit_signal = SIGHUP;  // the terminal is gone
      continue;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char bytes[256];
      ssize_t count = read(s.fd, bytes, sizeof bytes);
      if (count > 0) {
        s.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(count)), strokes);
        s.escDeadline = Clock::now() + std::chrono::milliseconds(kEscDelayMs);
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input on the terminal: it was hung up.
        if (exit_signal == 0) exit_signal = SIGHUP;
        continue;
      }
    } else if (s.decoder.Pending() && Clock::now() >= s.escDeadline) {
      s.decoder.Timeout(strokes);
    }
    for (const KeyStroke& stroke : strokes) DeliverStroke(stroke);
    if (!strokes.empty() || !wait) return;
  }
}

std::unique_ptr<Machine> OpenTerminalMachine(std::string& error) {
  std::setlocale(LC_ALL, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; the terminal type is needed to draw the screen";
    return nullptr;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "no terminal to draw on (cannot open /dev/tty)";
    return nullptr;
  }
  int status = 0;
  if (setupterm(term, fd, &status) != OK) {
    error = "unknown terminal type '" + Printable(term) + "'";
    close(fd);
    return nullptr;
  }
  bool usable = Capability("cup") != nullptr && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  if (!usable) {
    error = "terminal type '" + Printable(term) + "' cannot place the cursor";
    close(fd);
    return nullptr;
  }

  auto state = std::make_unique<TerminalMachine::State>();
  TerminalMachine::State& s = *state;
  s.fd = fd;
  s.utf8 = utf8;
  s.decoder = KeyDecoder(utf8);
  tcgetattr(fd, &s.saved);
  int inFd = dup(fd);
  s.out = fdopen(fd, "w");
  s.in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
  if (s.out == nullptr || s.in == nullptr) {
    error = "cannot open the terminal";
    if (s.out != nullptr)
      std::fclose(s.out);
    else
      close(fd);
    if (s.in != nullptr)
      std::fclose(s.in);
    else if (inFd >= 0)
      close(inFd);
    return nullptr;
  }
  s.screen = newterm(term, s.out, s.in);
  if (s.screen == nullptr) {
    error = "cannot set up terminal type '" + Printable(term) + "'";
    std::fclose(s.out);
    std::fclose(s.in);
    return nullptr;
  }
  set_term(s.screen);
  raw();
  nonl();
  noecho();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  s.hasAlternateScreen = Capability("smcup") != nullptr;
  s.setCursorStyle = Capability("Ss");
  s.resetCursorStyle = s.setCursorStyle != nullptr ? Capability("Se") : nullptr;

  if (has_colors() && start_color() == OK) {
    // Pair 0 is black on black, so that all 64 (or 256) combinations have a pair.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 256) {
      s.colours = ColourForm::kSixteen;
      for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) {
          if (fg + bg > 0)
            init_pair(static_cast<short>(fg * 16 + bg), AnsiColour(fg), AnsiColour(bg));
        }
      }
    } else if (COLOR_PAIRS >= 64) {
      s.colours = ColourForm::kEight;
      for (int fg = 0; fg < 8; ++fg) {
        for (int bg = 0; bg < 8; ++bg) {
          if (fg + bg > 0)
            init_pair(static_cast<short>(fg * 8 + bg), AnsiColour(fg), AnsiColour(bg));
        }
      }
    }
  }
  TakeSize(fd, s.rows, s.columns);

  for (const TerminfoKey& entry : kTerminfoKeys) {
    if (const char* sequence = Capability(entry.name)) s.decoder.AddSequence(sequence, entry.key);
  }

  // What a crash writes to give the terminal back: cursor style, attributes, cursor, keypad,
  // main screen.
  std::string restore;
  for (const char* name : {"Se", "sgr0", "cnorm", "rmkx", "rmcup"}) {
    if (std::strcmp(name, "Se") == 0 && s.setCursorStyle == nullptr) continue;
    if (const char* value = Capability(name)) restore += value;
  }
  if (!s.hasAlternateScreen) {
    if (const char* clear = Capability("clear")) restore += clear;
  }
  restore.resize(std::min(restore.size(), sizeof crash_restore));
  std::memcpy(crash_restore, restore.data(), restore.size());
  crash_restore_length = restore.size();
  crash_fd = fd;
  crash_termios = s.saved;
  terminal_active = 1;

  auto machine = std::unique_ptr<TerminalMachine>(new TerminalMachine(std::move(state)));
  if (machine->state_->colours == ColourForm::kMonochrome) machine->ConfigureAdapter(true);
  return machine;
}

}  // namespace quirefold
