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
// however far the set-up got: curses ended (cursor shown, keypad off, main screen), the cursor
// style reset, the tty modes saved before the first change set again, the crash restore
// disarmed, the streams closed. The machine holds it once set-up is done, so that its end
// restores the terminal in the same way.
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
  const char* resetCursorStyle = nullptr;  // Se, where the cursor style is set
};

// What the terminal shows and how.
struct TerminalFeatures {
  bool utf8 = true;
  ColourForm colours = ColourForm::kMonochrome;
  bool hasAlternateScreen = false;
  const char* setCursorStyle = nullptr;  // Ss
};

// Sets up the terminal named by TERM on /dev/tty into `session` (which must be fresh) and tells
// what it offers in `features`; `afterStep` (may be null, the machine's SetupStepHook) is called
// after each step that changed the terminal. False with a one-line reason in `error` when the
// terminal cannot show the screen. Whatever the outcome, throws included, ending `session` restores
// the terminal.
bool OpenTerminal(TerminalSession& session, TerminalFeatures& features, std::string& error,
                  void (*afterStep)(std::string_view step));

// The terminal's size from the tty itself; curses is told it, so that it clips nothing.
void TakeSize(int fd, int& rows, int& columns);

// A terminfo string capability of the current terminal, or nullptr when it has none.
const char* Capability(const char* name);

// What the user may safely see of a text from outside: printable ASCII, at most 40 characters.
std::string Printable(std::string_view text);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_SETUP_H_
