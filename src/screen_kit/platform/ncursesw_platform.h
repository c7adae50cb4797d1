// The machine on a real terminal: the displayed page drawn with ncursesw (every cell as its
// code-page-437 glyph, PC colours on the terminal's ANSI colours), terminal input decoded into
// PC key pairs, DOS files through the file services its caller gives it, and the signal handling
// that ends the program in order. The terminal is the controlling one (/dev/tty), so redirected
// standard streams do not disturb the screen.
//
// The machine itself (frames, check points, key waits) is in ncursesw_platform.cc; beside it
// ncursesw_setup opens the terminal and gives it back, ncursesw_signals holds the signal
// handling, ncursesw_input reads keys, and cell_look (with ncursesw_cell_look) says how a cell
// looks.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_PLATFORM_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "screen_kit/platform/platform.h"

namespace quirefold {

// Called after each step of the terminal set-up that changed the terminal ("screen", "modes",
// "colours", "armed", "machine"), so that a test can throw there and see the terminal given back.
// The program passes none.
using SetupStepHook = void (*)(std::string_view step);

class TerminalMachine : public Machine {
 public:
  ~TerminalMachine() override;  // restores the terminal as it was found

  FileServices& Files() override;
  bool ConsoleRedirected() const override;
  void AtCheckPoint() override;
  // Shows the frame and keeps it on the terminal for one display refresh (about 16 ms), so that
  // each frame of an opening panel is seen, as at the PC's retrace-timed pace.
  void ShowFrame() override;
  // Shows the frame, then waits; TERM or HUP cuts the wait short.
  void Delay(int milliseconds) override;
  void WaitForSource(int handle) override;

 protected:
  void PumpInput(bool wait) override;
  void OnBell() override;

 private:
  friend std::unique_ptr<Machine> OpenTerminalMachine(FileServices& files, std::string& error,
                                                      SetupStepHook afterStep);
  struct State;
  explicit TerminalMachine(std::unique_ptr<State> state);
  // Gives the terminal back and stops when a stop was asked for; takes it again once continued
  // in the foreground.
  void FollowJobControl();
  void Present();
  // Sleeps until `until`, or until TERM or HUP arrives.
  void Rest(std::chrono::steady_clock::time_point until);
  // Too small for the screen: the notice shows instead, and the screen is out of sight.
  bool TooSmall() const;

  std::unique_ptr<State> state_;
};

// Sets up the terminal named by TERM on /dev/tty (alternate screen, raw input, no echo) and
// returns the machine on it, with `files` as its file services (they must outlive it): colour
// adapter on a colour terminal, monochrome otherwise. On a
// terminal that cannot show the screen (TERM unset, unknown to terminfo, or without cursor
// addressing) or without a controlling terminal, returns nullptr with a one-line reason in
// `error` and leaves the terminal untouched. Set-up that fails on the way (an exception, from
// `afterStep` too) also gives nullptr and a reason, with the terminal put back as it was found.
std::unique_ptr<Machine> OpenTerminalMachine(FileServices& files, std::string& error,
                                             SetupStepHook afterStep = nullptr);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_PLATFORM_H_
