#include "screen_kit/platform/ncursesw_setup.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "screen_kit/platform/ncursesw_signals.h"

// term.h defines macros named after every capability (lines, columns, bell, ...).
#undef lines
#undef columns
#undef bell

namespace quirefold {

namespace {

void AfterStep(void (*afterStep)(std::string_view step), std::string_view step) {
  if (afterStep != nullptr) afterStep(step);
}

// Why a step of the set-up failed where the host ran short of what it needs (descriptors,
// memory), which terminfo's answers do not tell apart from an unknown terminal: the host's
// reason, or empty when there was enough of both. `fd` is a descriptor to copy.
std::string HostShortage(int fd) {
  if (!Descriptor(fcntl(fd, F_DUPFD_CLOEXEC, 0)).IsOpen()) return std::strerror(errno);
  // More than the set-up takes at once (a terminfo entry, a screen's cells).
  constexpr std::size_t kSetUpMemory = std::size_t{1} << 20;
  void* room = std::malloc(kSetUpMemory);
  if (room == nullptr) return std::strerror(ENOMEM);
  std::free(room);
  return {};
}

// The reason for `error` when a set-up step failed: the host's, when it ran short, else `guess`.
std::string SetUpFailure(int fd, const std::string& guess) {
  const std::string shortage = HostShortage(fd);
  return shortage.empty() ? guess : "cannot set up the terminal: " + shortage;
}

// Can the screen be drawn on a terminal of type `term`? Looks at its terminfo entry only.
bool CheckTerminalType(const char* term, int fd, std::string& error) {
  int status = 0;
  if (setupterm(term, fd, &status) != OK) {
    error = SetUpFailure(fd, "unknown terminal type '" + Printable(term) + "'");
    return false;
  }
  const bool usable = Capability("cup") != nullptr && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  if (!usable) {
    error = "terminal type '" + Printable(term) + "' cannot place the cursor";
    return false;
  }
  return true;
}

// Raw input without echo, keys decoded by the machine, no scrolling, a real cursor. Neither the
// meta mode (smm) nor the keypad's application mode (smkx) is asked for: with the first, xterm
// and mlterm send Alt with a key as one 8-bit character (Alt+x as ø); with the second, the
// keypad sends the same bytes whatever Num Lock says, where the PC's types digits with Num Lock
// on and edits with it off.
void SetModes() {
  raw();
  nonl();
  noecho();
  intrflush(stdscr, FALSE);
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
}

// A terminal with an 8-bit meta input (smm: xterm, mlterm) starts in it, and sends Alt with a
// key as one 8-bit character; xterm's metaSendsEscape (DECSET 1036) has it send Esc and the key
// instead. The mode is saved first and restored at the end (XTSAVE, XTRESTORE).
constexpr const char* kAltSendsEsc = "\x1b[?1036s\x1b[?1036h";
constexpr const char* kAltAsFound = "\x1b[?1036r";

// The terminals whose terminfo entries have no Ss but which take DECSCUSR all the same.
constexpr const char* kCursorStyleTerminals[] = {"rxvt-unicode", "mlterm", "xterm-kitty"};
constexpr const char* kDecscusr = "\x1b[%p1%d q";
constexpr const char* kDecscusrReset = "\x1b[0 q";

bool NamedFor(const char* term, const char* name) {
  const std::size_t length = std::strlen(name);
  return std::strncmp(term, name, length) == 0 && (term[length] == '\0' || term[length] == '-');
}

// Ss, or DECSCUSR where `term` is known to take it without saying so; nullptr for neither.
const char* CursorStyleOf(const char* term) {
  if (const char* style = Capability("Ss")) return style;
  for (const char* name : kCursorStyleTerminals) {
    if (NamedFor(term, name)) return kDecscusr;
  }
  return nullptr;
}

ColourForm SetUpColours() {
  if (!has_colors() || start_color() != OK) return ColourForm::kMonochrome;
  // Pair 0 is black on black, so that all 64 (or 256) combinations have a pair.
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  const ColourForm form = ChooseColourForm(COLORS, COLOR_PAIRS);
  for (int pair = 1; pair < ColourPairCount(form); ++pair) {
    PairColours colours = ColoursOfPair(form, pair);
    init_pair(static_cast<short>(pair), colours.foreground, colours.background);
  }
  return form;
}

// What a crash writes to give the terminal back: cursor style, attributes, cursor, keypad, main
// screen (or a cleared one where there is no alternate screen).
std::string CrashRestoreBytes(const TerminalFeatures& features) {
  std::string restore;
  if (features.resetCursorStyle != nullptr) restore += features.resetCursorStyle;
  if (features.altAtEnd != nullptr) restore += features.altAtEnd;
  for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
    if (const char* value = Capability(name)) restore += value;
  }
  if (!features.hasAlternateScreen) {
    if (const char* clear = Capability("clear")) restore += clear;
  }
  return restore;
}

// Sets the modes found at the start again; an interrupted wait for the output to drain is taken
// up again.
void SetModesFound(const TerminalSession& session) {
  if (!session.modesSaved) return;
  while (tcsetattr(session.fd, TCSADRAIN, &session.saved) != 0 && errno == EINTR) {
  }
}

void WriteToTerminal(const TerminalSession& session, const char* bytes) {
  if (bytes == nullptr) return;
  [[maybe_unused]] ssize_t ignored = write(session.fd, bytes, std::strlen(bytes));
}

// What the program changed beyond curses' own: the cursor style, what Alt sends.
void WriteTerminalDefaults(const TerminalSession& session) {
  WriteToTerminal(session, session.resetCursorStyle);
  WriteToTerminal(session, session.altAtEnd);
}

}  // namespace

TerminalSession::~TerminalSession() {
  // Out of the foreground a write or a change of modes would stop the program (SIGTTOU), and
  // the terminal is another job's: it is left alone, and what curses still holds for it goes
  // nowhere.
  const bool foreground = fd >= 0 && InForeground(fd);
  if (!foreground && out != nullptr) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, fd);
      close(null);
    }
  }
  if (foreground && !handedBack) {
    if (screen != nullptr) {
      curs_set(1);
      endwin();
    }
    WriteTerminalDefaults(*this);
    SetModesFound(*this);
  }
  DisarmCrashRestore();
  if (screen != nullptr) delscreen(screen);
  // A descriptor no stream took over closes with its Descriptor.
  if (out != nullptr) std::fclose(out);
  if (in != nullptr) std::fclose(in);
}

bool InForeground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

void HandTerminalBack(TerminalSession& session) {
  if (session.handedBack) return;
  session.handedBack = true;
  DisarmCrashRestore();
  if (!InForeground(session.fd)) return;
  endwin();
  WriteTerminalDefaults(session);
  SetModesFound(session);
}

void TakeTerminalBack(TerminalSession& session) {
  // Modes set by someone else (a shell, after SIGSTOP, or before the terminal could be given
  // back) go the same way as curses' own: ended, so that the next refresh sets the program's
  // modes again and draws the whole screen.
  if (!isendwin()) endwin();
  session.handedBack = false;
  if (session.altAtEnd != nullptr) WriteToTerminal(session, kAltSendsEsc);
  ResumeCrashRestore();
}

bool OpenTerminal(TerminalSession& session, TerminalFeatures& features, std::string& error,
                  void (*afterStep)(std::string_view step)) {
  std::setlocale(LC_ALL, "");
  features.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "TERM is not set; the terminal type is needed to draw the screen";
    return false;
  }
  session.tty.Reset(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  session.fd = session.tty.Get();
  if (session.fd < 0) {
    // ENXIO: no controlling terminal.
    const bool none = errno == ENXIO || errno == ENOENT;
    error = none ? "no terminal to draw on (cannot open /dev/tty)"
                 : "cannot set up the terminal: /dev/tty: " + std::string(std::strerror(errno));
    return false;
  }
  if (!CheckTerminalType(term, session.fd, error)) return false;

  // From here on the terminal changes; the session puts it back.
  session.modesSaved = tcgetattr(session.fd, &session.saved) == 0;
  session.ttyCopy.Reset(dup(session.fd));
  session.out = fdopen(session.fd, "w");
  if (session.out != nullptr) session.tty.Release();
  session.in = session.ttyCopy.IsOpen() ? fdopen(session.ttyCopy.Get(), "r") : nullptr;
  if (session.in != nullptr) session.ttyCopy.Release();
  if (session.out == nullptr || session.in == nullptr) {
    error = "cannot set up the terminal: " + std::string(std::strerror(errno));
    return false;
  }
  session.screen = newterm(term, session.out, session.in);
  if (session.screen == nullptr) {
    error = SetUpFailure(session.fd, "cannot set up terminal type '" + Printable(term) + "'");
    return false;
  }
  set_term(session.screen);
  AfterStep(afterStep, "screen");
  SetModes();
  features.hasAlternateScreen = Capability("smcup") != nullptr;
  features.setCursorStyle = CursorStyleOf(term);
  if (features.setCursorStyle != nullptr) {
    const char* reset = Capability("Se");
    features.resetCursorStyle = reset != nullptr ? reset : kDecscusrReset;
  }
  session.resetCursorStyle = features.resetCursorStyle;
  if (Capability("smm") != nullptr) {
    features.altAtEnd = kAltAsFound;
    session.altAtEnd = kAltAsFound;
    WriteToTerminal(session, kAltSendsEsc);
  }
  AfterStep(afterStep, "modes");
  features.colours = SetUpColours();
  AfterStep(afterStep, "colours");
  ArmCrashRestore(session.fd, session.saved, CrashRestoreBytes(features));
  AfterStep(afterStep, "armed");
  return true;
}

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

const char* Capability(const char* name) {
  char* value = tigetstr(name);
  // terminfo answers (char*)-1 for a name that is no string capability.
  if (value == nullptr ||
      value == reinterpret_cast<char*>(-1) ||  // NOLINT(performance-no-int-to-ptr)
      *value == '\0') {
    return nullptr;
  }
  return value;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= 40) break;
    out += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return out;
}

}  // namespace quirefold
