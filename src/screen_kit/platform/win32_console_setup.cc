#include "screen_kit/platform/win32_console_setup.h"

#include <atomic>
#include <csignal>
#include <string_view>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/platform/win32_signals.h"

namespace quirefold {

namespace {

// Shared with the control handler's thread.
std::atomic<bool> console_gone{false};
HANDLE wake_event = nullptr;

// What a crash puts back, kept before the console changes. Read by the crash filter and the
// abort handler, which may run on any thread, once each run.
struct CrashRestore {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE userScreen = INVALID_HANDLE_VALUE;
  bool inputModeSaved = false;
  DWORD inputMode = 0;
  bool cursorSaved = false;
  CONSOLE_CURSOR_INFO cursor{};
};
CrashRestore crash_restore;
volatile LONG crash_restore_armed = 0;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
using SignalHandler = void (*)(int);
SignalHandler previous_abort_handler = SIG_DFL;

void RestoreForCrash() {
  if (InterlockedExchange(&crash_restore_armed, 0) == 0) return;
  const CrashRestore& r = crash_restore;
  SetConsoleActiveScreenBuffer(r.userScreen);
  if (r.inputModeSaved) SetConsoleMode(r.input, r.inputMode);
  if (r.cursorSaved) SetConsoleCursorInfo(r.userScreen, &r.cursor);
}

// A fault no one handles: the console first, then the usual course (the previous filter, else
// the system's report).
LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  RestoreForCrash();
  return previous_filter != nullptr ? previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// abort(), also from an exception no one catches: the console first; abort then ends the process.
void OnAbort(int) {
  RestoreForCrash();
}

void AfterStep(void (*afterStep)(std::string_view step), std::string_view step) {
  if (afterStep != nullptr) afterStep(step);
}

HANDLE OpenConsoleHandle(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void Arm(ConsoleSession& session) {
  crash_restore = CrashRestore{session.input,     session.userScreen,  session.inputModeSaved,
                               session.inputMode, session.cursorSaved, session.cursor};
  InterlockedExchange(&crash_restore_armed, 1);
  previous_filter = SetUnhandledExceptionFilter(OnCrash);
  previous_abort_handler = std::signal(SIGABRT, OnAbort);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  session.armed = true;
}

void Disarm() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  InterlockedExchange(&crash_restore_armed, 0);
  SetUnhandledExceptionFilter(previous_filter);
  std::signal(SIGABRT, previous_abort_handler == SIG_ERR ? SIG_DFL : previous_abort_handler);
}

// The screen buffer as large as the window the user sees, so that it has nothing to scroll.
void FitToWindow(HANDLE screen, HANDLE userScreen) {
  CONSOLE_SCREEN_BUFFER_INFO user;
  if (!GetConsoleScreenBufferInfo(userScreen, &user)) return;
  const SHORT columns = static_cast<SHORT>(user.srWindow.Right - user.srWindow.Left + 1);
  const SHORT rows = static_cast<SHORT>(user.srWindow.Bottom - user.srWindow.Top + 1);
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  // A buffer is never smaller than its window: grow the buffer first, shrink it last.
  SetConsoleScreenBufferSize(screen, COORD{columns, rows});
  SetConsoleWindowInfo(screen, TRUE, &window);
  SetConsoleScreenBufferSize(screen, COORD{columns, rows});
}

}  // namespace

ConsoleSession::~ConsoleSession() {
  if (screen != INVALID_HANDLE_VALUE) SetConsoleActiveScreenBuffer(userScreen);
  if (inputModeSaved) SetConsoleMode(input, inputMode);
  if (cursorSaved) SetConsoleCursorInfo(userScreen, &cursor);
  if (armed) Disarm();
  for (HANDLE handle : {screen, userScreen, input}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
}

bool OpenConsole(ConsoleSession& session, std::string& error,
                 void (*afterStep)(std::string_view step)) {
  if (wake_event == nullptr) wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  session.input = OpenConsoleHandle(L"CONIN$");
  session.userScreen = OpenConsoleHandle(L"CONOUT$");
  session.inputModeSaved =
      session.input != INVALID_HANDLE_VALUE && GetConsoleMode(session.input, &session.inputMode);
  if (!session.inputModeSaved || session.userScreen == INVALID_HANDLE_VALUE) {
    error = "no console to draw on (cannot open CONIN$ and CONOUT$)";
    return false;
  }
  session.cursorSaved = GetConsoleCursorInfo(session.userScreen, &session.cursor) != 0;

  // From here on the console changes; the session puts it back, and so does a crash.
  Arm(session);
  AfterStep(afterStep, "armed");
  session.screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (session.screen == INVALID_HANDLE_VALUE) {
    error = "cannot make a screen buffer on the console";
    return false;
  }
  FitToWindow(session.screen, session.userScreen);
  if (!SetConsoleActiveScreenBuffer(session.screen)) {
    error = "cannot show a screen buffer on the console";
    return false;
  }
  AfterStep(afterStep, "screen");
  // Keys one by one as they are typed, Ctrl+C among them; window sizes and the mouse reported.
  // The rest (quick edit, insert mode) stays as the user has it.
  const DWORD mode =
      (session.inputMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                               ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT)) |
      ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT;
  if (!SetConsoleMode(session.input, mode)) {
    error = "cannot set the console's input mode";
    return false;
  }
  AfterStep(afterStep, "modes");
  return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return TRUE;  // Ctrl+Break does nothing; Ctrl+C is a key
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      NoteConsoleGone();
      // The system ends the process as soon as this returns (and at the latest a few seconds
      // after the close); meanwhile the run ends in order and the process exits by itself.
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

void ThrowIfConsoleGone() {
  // As SIGHUP ends a terminal's run.
  if (console_gone.load()) throw ProgramExit{128 + kHangUpSignal, "", EndingLine(kHangUpSignal)};
}

bool ConsoleGoneNoted() {
  return console_gone.load();
}

void NoteConsoleGone() {
  console_gone.store(true);
  RequestCheckPoint();
  if (wake_event != nullptr) SetEvent(wake_event);
}

HANDLE ConsoleWakeEvent() {
  return wake_event;
}

}  // namespace quirefold
