// The signals that end a run on Windows: the console's control events noted as signals, their
// names (the C runtime knows only a few; a closed console counts as a hang-up, as on a
// terminal), and the event that wakes a wait once one is noted.
#include "screen_kit/platform/win32_signals.h"

#include <csignal>
#include <string>

#include "dos_files/waitable.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

// Set when an ending is noted, so that a wait on it (a source that has nothing yet) wakes;
// manual-reset, taken by TakeEndingWakeUp. Made before any handler can set it.
HANDLE WakeEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void NoteEnding(int signal) {
  NoteEndingSignal(signal);
  RequestCheckPoint();
  if (WakeEvent() != nullptr) SetEvent(WakeEvent());
}

}  // namespace

void InstallCommandLineEndings() {
  WakeEvent();
  SetConsoleCtrlHandler(OnCommandLineControl, TRUE);
}

BOOL WINAPI OnCommandLineControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: NoteEnding(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      NoteEnding(kHangUpSignal);
      // The system ends the process as soon as this returns: the run ends first, closing its
      // files, and the process exits from its main.
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

std::string SignalName(int signal) {
  switch (signal) {
    case kHangUpSignal: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    case SIGABRT: return "SIGABRT";
    case SIGSEGV: return "SIGSEGV";
    default: return "signal " + std::to_string(signal);
  }
}

Waitable EndingWakeUp() {
  return WakeEvent() != nullptr ? reinterpret_cast<Waitable>(WakeEvent()) : kNoWaitable;
}

void TakeEndingWakeUp() {
  if (WakeEvent() != nullptr) ResetEvent(WakeEvent());
}

}  // namespace quirefold
