// The machine on a Win32 console: the displayed page drawn into a screen buffer of the machine's
// own (every cell as its code-page-437 glyph, the attribute byte as the console's colours),
// console input turned into PC key pairs and mouse presses, and the console's control events
// ending the run in order. The console is the process's own (CONIN$, CONOUT$), so redirected
// standard streams do not disturb the screen.
//
// The machine itself (frames, check points, key waits) is in win32_console_platform.cc; beside
// it win32_console_setup opens the console and gives it back, and win32_console_keys and
// win32_console_cells say what a console key means and how a cell looks.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_PLATFORM_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "screen_kit/platform/platform.h"

namespace quirefold {

// Called after each step of the console set-up that changed the console ("armed", "screen",
// "modes", "machine"), so that a test can throw there and see the console given back. The
// program passes none.
using ConsoleSetupHook = void (*)(std::string_view step);

class ConsoleMachine : public Machine {
 public:
  ~ConsoleMachine() override;  // restores the console as it was found

  FileServices& Files() override;
  bool ConsoleRedirected() const override;
  void AtCheckPoint() override;
  // Shows the frame and keeps it for one display refresh (about 16 ms), so that each frame of
  // an opening panel is seen, as at the PC's retrace-timed pace.
  void ShowFrame() override;
  // Shows the frame, then waits; the console's closing cuts the wait short.
  void Delay(int milliseconds) override;
  // Shows the frame, then waits a short time for the source (through the file services), waking
  // early for typed keys and for the console's closing; the reader asks again after it.
  void WaitForSource(int handle) override;

 protected:
  void PumpInput(bool wait) override;
  void OnBell() override;

 private:
  friend std::unique_ptr<Machine> OpenConsoleMachine(FileServices& files, std::string& error,
                                                     ConsoleSetupHook afterStep);
  struct State;
  explicit ConsoleMachine(std::unique_ptr<State> state);
  void Present();
  // Takes the window's size and place; true when they changed (the whole view is drawn again).
  bool TakeWindow();
  void ShowNotice();
  void DrawCells(bool full);
  void ShowCursor();
  // Sleeps until `until`, or until the console is closed.
  void Rest(std::chrono::steady_clock::time_point until);

  std::unique_ptr<State> state_;
};

// Sets up the process's console (a screen buffer of the machine's own made active, raw key
// input, Ctrl+C and Ctrl+Break swallowed, the console restored at every end, crashes included)
// and returns the machine on it, a colour adapter, with `files` as its file services (not
// owned; must outlive the machine). Without a console, returns nullptr with a one-line reason in
// `error` and leaves everything untouched. Set-up that fails on the way (an exception, from
// `afterStep` too) also gives nullptr and a reason, with the console put back as it was found.
std::unique_ptr<Machine> OpenConsoleMachine(FileServices& files, std::string& error,
                                            ConsoleSetupHook afterStep = nullptr);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_WIN32_CONSOLE_PLATFORM_H_
