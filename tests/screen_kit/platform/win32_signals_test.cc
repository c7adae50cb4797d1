// The console's control events as a command-line run on Windows takes them: noted as the
// signal a POSIX host would raise, the wait's wake-up set, and the close held off.
#include "screen_kit/platform/win32_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {
namespace {

bool WakeUpSet() {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(EndingWakeUp()), 0) == WAIT_OBJECT_0;
}

TEST(Win32SignalsTest, CtrlCAndCtrlBreakEndTheRunAsSigint) {
  ASSERT_NE(EndingWakeUp(), kNoWaitable);
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    ForgetEndingSignal();
    TakeEndingWakeUp();
    check_point_requested = 0;
    BOOL handled = FALSE;
    // As the system calls it: on a thread of its own.
    std::thread([&handled, event] { handled = OnCommandLineControl(event); }).join();
    EXPECT_TRUE(handled) << event;
    EXPECT_EQ(EndingSignal(), SIGINT) << event;
    EXPECT_NE(check_point_requested, 0) << event;
    EXPECT_TRUE(WakeUpSet()) << event;
    TakeEndingWakeUp();
    EXPECT_FALSE(WakeUpSet()) << "taken, the next wait waits again";
    try {
      ThrowIfEnding();
      ADD_FAILURE() << "the run goes on";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 130);
      EXPECT_EQ(exit.hostLine, "quirefold: ended by SIGINT");
    }
  }
  EXPECT_FALSE(OnCommandLineControl(99)) << "an event it does not know goes to the next handler";
  ForgetEndingSignal();
  TakeEndingWakeUp();
}

TEST(Win32SignalsTest, AClosedConsoleEndsTheRunAsSighupAndHoldsTheEndOff) {
  ForgetEndingSignal();
  TakeEndingWakeUp();
  static std::atomic<bool> returned{false};
  // The handler does not return while the process lives (the system would end it then); the
  // process's end takes the thread with it.
  std::thread([] {
    OnCommandLineControl(CTRL_CLOSE_EVENT);
    returned = true;
  }).detach();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (EndingSignal() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(EndingSignal(), kHangUpSignal);
  EXPECT_TRUE(WakeUpSet());
  EXPECT_EQ(EndingLine(EndingSignal()), "quirefold: ended by SIGHUP");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  ForgetEndingSignal();
  TakeEndingWakeUp();
}

}  // namespace
}  // namespace quirefold
