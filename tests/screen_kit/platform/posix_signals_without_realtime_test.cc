// The ending signals of a host without real-time signals (macOS), as a build without them
// (QUIREFOLD_NO_REALTIME_SIGNALS) takes them on Linux: every other ending signal taken, the
// real-time numbers left alone and named by number.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "screen_kit/platform/posix_signals.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/platform/signal_disposition.h"

namespace quirefold {
namespace {

using testing::Disposition;

TEST(PosixSignalsWithoutRealTimeTest, TheOtherSignalsEndTheRunAndTheRealTimeOnesAreLeftAlone) {
  const SignalRange none = RealTimeSignals();
  EXPECT_GT(none.first, none.last);
  InstallEndingSignals(SignalForm::kCommandLine);
  for (int taken : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) {
    EXPECT_NE(Disposition(taken), SIG_DFL) << SignalName(taken);
  }
  for (int left = SIGRTMIN; left <= SIGRTMAX; ++left) {
    EXPECT_EQ(Disposition(left), SIG_DFL) << left;
  }
  raise(SIGUSR2);
  EXPECT_EQ(EndingSignal(), SIGUSR2);
  EXPECT_EQ(SignalName(SIGRTMIN), "signal " + std::to_string(SIGRTMIN));
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  RestoreSignals();
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
}

}  // namespace
}  // namespace quirefold
