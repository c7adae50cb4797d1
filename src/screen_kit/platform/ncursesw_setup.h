// Opening the controlling terminal for the machine, and giving it back as it was found.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SETUP_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SETUP_H_

#include <curses.h>
#include <termios.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "dos_files/host_descriptor.h"
#include "screen_kit/platform/cell_look.h"

namespace quirefold {

// The terminal from the moment it is opened. Ending it gives the terminal back as it was found,
// however far the set-up got: curses ended (cursor shown, main screen), the cursor style and what
// Alt sends reset, the tty modes saved before the first change set again, the crash
// restore disarmed, the streams closed. The machine holds it once set-up is done, so that its
// end restores the terminal in the same way.
struct TerminalSession {
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();

  Descriptor tty;      // /dev/tty, until `out` takes it over
  Descriptor ttyCopy;  // a copy of it for `in`, until `in` takes it over
  int fd = -1;         // /dev/tty's number while the session lasts, whoever owns it
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  bool modesSaved = false;
  struct termios saved {};
  const char* resetCursorStyle = nullptr;  // where the cursor style is set
  const char* altAtEnd = nullptr;          // where Alt was made to send Esc
  bool handedBack = false;                 // HandTerminalBack until TakeTerminalBack
};

// What the terminal shows and how.
struct TerminalFeatures {
  bool utf8 = true;
  ColourForm colours = ColourForm::kMonochrome;
  bool hasAlternateScreen = false;
  // Ss, or DECSCUSR where the terminal takes it without terminfo's saying so; then Se, or else
  // DECSCUSR 0, puts the terminal's own style back.
  const char* setCursorStyle = nullptr;
  const char* resetCursorStyle = nullptr;
  const char* altAtEnd = nullptr;  // where Alt was made to send Esc: what puts it back
};

// Sets up the terminal named by TERM on /dev/tty into `session` (which must be fresh) and tells
// what it offers in `features`; `afterStep` (may be null, the machine's SetupStepHook) is called
// after each step that changed the terminal. False with a one-line reason in `error` when the
// terminal cannot show the screen. Whatever the outcome, throws included, ending `session` restores
// the terminal.
bool OpenTerminal(TerminalSession& session, TerminalFeatures& features, std::string& error,
                  void (*afterStep)(std::string_view step));

// Is the program's process group the terminal's foreground one? Only then may it write to the
// terminal or set its modes without being stopped for it (SIGTTOU); a session's end leaves a
// terminal it is not in the foreground of alone.
bool InForeground(int fd);

// Gives the terminal back as it was found while the program stops (job control): curses ended
// (main screen, cursor shown), the cursor style reset, the modes found at the start, no crash
// restore. Out of the foreground nothing is written or set.
void HandTerminalBack(TerminalSession& session);
// Takes the terminal again, after HandTerminalBack or after someone else set its modes while the
// program was stopped (SIGSTOP): the next refresh sets the program's modes and alternate screen
// again and draws the whole screen. Only in the foreground.
void TakeTerminalBack(TerminalSession& session);

// The terminal's size from the tty itself; curses is told it, so that it clips nothing.
void TakeSize(int fd, int& rows, int& columns);

// A terminfo string capability of the current terminal, or nullptr when it has none.
const char* Capability(const char* name);

// What the user may safely see of a text from outside: printable ASCII, at most 40 characters.
std::string Printable(std::string_view text);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SETUP_H_
