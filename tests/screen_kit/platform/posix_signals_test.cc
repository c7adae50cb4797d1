// The signals that end a run, installed in this process for a test and given back after it.
#include "screen_kit/platform/posix_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/platform/signal_disposition.h"

namespace quirefold {
namespace {

using testing::Disposition;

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

// Two signals pending at once (a burst) are delivered lowest number first; a handler that let
// the second in would have it noted before the first.
TEST_F(PosixSignalsTest, OfABurstTheFirstDeliveredIsNoted) {
  InstallEndingSignals(SignalForm::kCommandLine);
  sigset_t burst, before;
  sigemptyset(&burst);
  sigaddset(&burst, SIGHUP);
  sigaddset(&burst, SIGTERM);
  sigaddset(&burst, SIGRTMIN);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &burst, &before), 0);
  raise(SIGRTMIN);
  raise(SIGTERM);
  raise(SIGHUP);
  ASSERT_EQ(EndingSignal(), 0);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
  EXPECT_EQ(EndingSignal(), SIGHUP);
  struct sigaction action {};
  sigaction(SIGHUP, nullptr, &action);
  for (int other : {SIGTERM, SIGINT, SIGUSR1, SIGRTMIN, SIGRTMAX}) {
    EXPECT_EQ(sigismember(&action.sa_mask, other), 1) << SignalName(other) << " held off";
  }
}

// The Windows control handler notes its signal on a thread of its own, while the run looks.
TEST_F(PosixSignalsTest, OfSignalsNotedAtOnceFromManyThreadsOneStands) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 200; ++round) {
    ForgetEndingSignal();
    std::atomic<bool> go{false};
    std::vector<int> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&go, &answers, i] {
        while (!go) {
        }
        answers[static_cast<std::size_t>(i)] = NoteEndingSignal(i + 1);
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    const int noted = EndingSignal();
    ASSERT_NE(noted, 0);
    for (int answer : answers) ASSERT_EQ(answer, noted) << "round " << round;
  }
  ForgetEndingSignal();
}

TEST_F(PosixSignalsTest, ACheckPointAskedForFromAnotherThreadIsSeen) {
  check_point_requested = 0;
  std::thread([] {
    NoteEndingSignal(SIGTERM);
    RequestCheckPoint();
  }).detach();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (check_point_requested == 0 && std::chrono::steady_clock::now() < until) {
  }
  EXPECT_NE(check_point_requested, 0);
  EXPECT_EQ(EndingSignal(), SIGTERM);
}

// A read the signal falls into goes on: the terminal's stream would lose what it held.
TEST_F(PosixSignalsTest, AReadASignalFallsIntoGoesOn) {
  InstallEndingSignals(SignalForm::kCommandLine);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pthread_t reader = pthread_self();
  std::thread sender([reader, ends] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(ends[1], "x", 1), 1);
  });
  char byte = 0;
  errno = 0;
  const ssize_t got = read(ends[0], &byte, 1);
  const int error = errno;
  sender.join();
  EXPECT_EQ(got, 1) << std::strerror(error);
  EXPECT_EQ(EndingSignal(), SIGUSR1);
  close(ends[0]);
  close(ends[1]);
}

// The real-time signals are a range the host gives; the loop over it takes no number the host
// has no signal for.
TEST_F(PosixSignalsTest, TheRealTimeSignalsTakenAreTheRangeGivenWithinTheHostsSignals) {
  const SignalRange host = RealTimeSignals();
  ASSERT_LE(host.first, host.last);
  InstallEndingSignals(SignalForm::kCommandLine, SignalRange{host.first + 2, host.first + 4});
  EXPECT_EQ(Disposition(host.first + 1), SIG_DFL);
  EXPECT_NE(Disposition(host.first + 2), SIG_DFL);
  EXPECT_NE(Disposition(host.first + 4), SIG_DFL);
  EXPECT_EQ(Disposition(host.first + 5), SIG_DFL);
  RestoreSignals();
  // Past the host's last signal number: those within are taken, the rest passed over.
  InstallEndingSignals(SignalForm::kCommandLine, SignalRange{host.last - 1, host.last + 64});
  EXPECT_NE(Disposition(host.last), SIG_DFL);
  RestoreSignals();
  EXPECT_EQ(Disposition(host.last), SIG_DFL);
  EXPECT_EQ(Disposition(SIGTERM), SIG_DFL);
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
