// The signals that end a run, installed in this process for a test and given back after it.
#include "screen_kit/platform/posix_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {
namespace {

// What a signal does now: its handler (SIG_DFL, SIG_IGN or a function).
void (*Disposition(int signal_number))(int) {
  // The fields must start zeroed, so that a failed query reads as a null handler rather than as
  // leftover stack bytes.
  struct sigaction now {};
  // A null new action makes sigaction only report the current one, so asking changes nothing.
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

class PosixSignalsTest : public ::testing::Test {
 protected:
  // The destructor runs even when a failed ASSERT leaves the test body early, so no handler stays
  // behind for the next test in this process.
  ~PosixSignalsTest() override { RestoreSignals(); }
};

TEST_F(PosixSignalsTest, OnTheCommandLineEveryEndingSignalIsNotedAndEndsTheRun) {
  InstallEndingSignals(SignalForm::kCommandLine);
  const std::vector<int> signals = {SIGINT,  SIGQUIT,   SIGTERM,  SIGHUP,       SIGUSR1, SIGUSR2,
                                    SIGALRM, SIGXCPU,   SIGPROF,  SIGVTALRM,    SIGSYS,  SIGPWR,
                                    SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE(SignalName(signal_number));
    // Cleared for each signal, so that the check below shows this signal set it and not the one
    // before.
    check_point_requested = 0;
    // raise returns only after the handler has run on this thread, so the results can be read
    // without waiting.
    ASSERT_EQ(raise(signal_number), 0);  // without a handler the test would end here
    EXPECT_EQ(EndingSignal(), signal_number);
    EXPECT_NE(check_point_requested, 0) << "the next step boundary must look";
    try {
      ThrowIfEnding();
      ADD_FAILURE() << "ThrowIfEnding did not end the run";
    } catch (const ProgramExit& exit) {
      // SIGINT is 2 and gives 130; SIGTERM is 15 and gives 143.
      EXPECT_EQ(exit.status, 128 + signal_number);
      EXPECT_EQ(exit.hostLine, "quirefold: ended by " + SignalName(signal_number));
    }
    // A wait on the wake pipe comes back at once.
    struct pollfd wake = {WakeFd(), POLLIN, 0};
    // With a timeout of 0 poll only looks: 1 means the pipe is ready now, 0 would mean a wait
    // could sleep through the signal.
    EXPECT_EQ(poll(&wake, 1, 0), 1);
    // The first signal noted stands, so this pair must clear it, or the next turn would still read
    // the old number.
    RestoreSignals();
    InstallEndingSignals(SignalForm::kCommandLine);
  }
}

TEST_F(PosixSignalsTest, TheFirstSignalStands) {
  InstallEndingSignals(SignalForm::kCommandLine);
  raise(SIGTERM);
  raise(SIGINT);
  EXPECT_EQ(EndingSignal(), SIGTERM);
}

TEST_F(PosixSignalsTest, AtTheScreenCtrlBreakIsIgnoredAndTheFrameTimerLeftAlone) {
  InstallEndingSignals(SignalForm::kScreen);
  raise(SIGINT);
  raise(SIGQUIT);
  EXPECT_EQ(EndingSignal(), 0);
  // Asked rather than raised, because SIGALRM at its default action would end the test process.
  EXPECT_EQ(Disposition(SIGALRM), SIG_DFL) << "SIGALRM is the terminal's own";
  raise(SIGUSR1);
  EXPECT_EQ(EndingSignal(), SIGUSR1);
}

TEST_F(PosixSignalsTest, ASignalIgnoredAtTheStartStaysIgnoredAndAllIsGivenBack) {
  signal(SIGHUP, SIG_IGN);  // as nohup leaves it
  InstallEndingSignals(SignalForm::kCommandLine);
  raise(SIGHUP);
  EXPECT_EQ(EndingSignal(), 0);
  EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
  RestoreSignals();
  EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(Disposition(SIGXFSZ), SIG_DFL);
  // RestoreSignals gives back what it found, here the ignoring set above, so the test must undo
  // that itself.
  signal(SIGHUP, SIG_DFL);
}

TEST_F(PosixSignalsTest, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  InstallEndingSignals(SignalForm::kCommandLine);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With no reader left, the write raises SIGPIPE, whose default action ends the process before
  // EPIPE can be seen.
  close(ends[0]);
  errno = 0;
  EXPECT_EQ(write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
  EXPECT_EQ(Disposition(SIGXFSZ), SIG_IGN);
}

TEST(SignalNameTest, NamesAsKillListsThem) {
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGRTMIN), "SIGRTMIN");
  EXPECT_EQ(SignalName(SIGRTMIN + 2), "SIGRTMIN+2");
  EXPECT_EQ(SignalName(SIGRTMAX - 1), "SIGRTMAX-1");
  EXPECT_EQ(SignalName(SIGRTMAX), "SIGRTMAX");
  EXPECT_EQ(SignalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(EndingLine(SIGHUP), "quirefold: ended by SIGHUP");
}

}  // namespace
}  // namespace quirefold
