#include "screen_kit/platform/posix_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "dos_files/host_descriptor.h"
#include "screen_kit/platform/check_point_request.h"

namespace quirefold {

namespace {

// Written by the handlers: the read end, then the write end.
Descriptor wake_pipe[2];

// What each signal did before InstallEndingSignals, for RestoreSignals: a slot for every signal
// number the host has. FreeBSD's NSIG counts only the old signals; its real-time ones reach
// _SIG_MAXSIG.
#ifdef _SIG_MAXSIG
constexpr int kSignalSlots = _SIG_MAXSIG + 1;
#else
constexpr int kSignalSlots = NSIG;
#endif
std::array<struct sigaction, kSignalSlots> found_actions{};
std::array<bool, kSignalSlots> changed{};

// The signals whose default ends the process that a crash does not raise, with their names.
struct NamedSignal {
  int number;
  const char* name;
};
constexpr NamedSignal kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGSYS, "SIGSYS"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGIO
    {SIGIO, "SIGIO"},
#endif
};
constexpr NamedSignal kOtherSignals[] = {
    {SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
};

void OnEndingSignal(int signal_number) {
  NoteEndingSignal(signal_number);
  RequestCheckPoint();
  WakeWaits();
}

bool HasSlot(int signal_number) {
  return signal_number > 0 && signal_number < kSignalSlots;
}

// Gives `signal_number` the handler `handler`, with the signals of `blocked` held off while it
// runs, and keeps what it did first; one that was ignored when the program started keeps being
// ignored.
void Take(int signal_number, void (*handler)(int), const sigset_t& blocked) {
  if (!HasSlot(signal_number)) return;
  struct sigaction before;
  if (sigaction(signal_number, nullptr, &before) != 0) return;
  if (before.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = blocked;
  // Restarted: a read or write a signal falls into goes on (the terminal's output through its
  // stream, which would drop what an interrupted write held), and the run ends at its next step.
  // The waits that are never restarted (poll) wake on the wake pipe and look at the signal.
  action.sa_flags = SA_RESTART;
  if (sigaction(signal_number, &action, nullptr) != 0) return;
  const auto slot = static_cast<std::size_t>(signal_number);
  if (!changed[slot]) found_actions[slot] = before;
  changed[slot] = true;
}

void MakeWakePipe() {
  int ends[2];
  if (wake_pipe[0].IsOpen() || pipe(ends) != 0) return;
  for (int i = 0; i < 2; ++i) {
    fcntl(ends[i], F_SETFL, fcntl(ends[i], F_GETFL) | O_NONBLOCK);
    fcntl(ends[i], F_SETFD, FD_CLOEXEC);
    wake_pipe[i].Reset(ends[i]);
  }
}

void Ignore(int signal_number) {
  sigset_t none;
  sigemptyset(&none);
  Take(signal_number, SIG_IGN, none);
}

}  // namespace

SignalRange RealTimeSignals() {
#if defined(SIGRTMIN) && !defined(QUIREFOLD_NO_REALTIME_SIGNALS)
  return SignalRange{SIGRTMIN, SIGRTMAX};
#else
  return SignalRange{};
#endif
}

void IgnoreBrokenPipes() {
  Ignore(SIGPIPE);
}

void InstallEndingSignals(SignalForm form) {
  InstallEndingSignals(form, RealTimeSignals());
}

void InstallEndingSignals(SignalForm form, SignalRange realTime) {
  MakeWakePipe();
  IgnoreBrokenPipes();
  Ignore(SIGXFSZ);
  const bool screen = form == SignalForm::kScreen;
  auto ends = [screen](int signal_number) {
    if (screen && signal_number == SIGALRM) return false;  // the frame timer's
    return !(screen && (signal_number == SIGINT || signal_number == SIGQUIT));
  };
  // While one of them is handled the others wait, so that the first delivered is noted first:
  // a second one let in would run its handler before the first's.
  sigset_t endings;
  sigemptyset(&endings);
  for (const NamedSignal& signal : kEndingSignals) {
    if (ends(signal.number)) sigaddset(&endings, signal.number);
  }
  for (int signal_number = realTime.first; signal_number <= realTime.last; ++signal_number) {
    if (HasSlot(signal_number)) sigaddset(&endings, signal_number);
  }
  for (const NamedSignal& signal : kEndingSignals) {
    if (ends(signal.number)) {
      Take(signal.number, OnEndingSignal, endings);
    } else if (signal.number != SIGALRM) {
      Ignore(signal.number);  // Ctrl+Break
    }
  }
  for (int signal_number = realTime.first; signal_number <= realTime.last; ++signal_number) {
    Take(signal_number, OnEndingSignal, endings);
  }
}

void RestoreSignals() {
  for (std::size_t slot = 0; slot < changed.size(); ++slot) {
    if (!changed[slot]) continue;
    sigaction(static_cast<int>(slot), &found_actions[slot], nullptr);
    changed[slot] = false;
  }
  ForgetEndingSignal();
  DrainWakePipe();
}

std::string SignalName(int signal) {
  for (const NamedSignal& named : kEndingSignals) {
    if (named.number == signal) return named.name;
  }
  for (const NamedSignal& named : kOtherSignals) {
    if (named.number == signal) return named.name;
  }
  // The real-time signals as kill -l names them: from either end of their range.
  const SignalRange realTime = RealTimeSignals();
  if (realTime.first <= realTime.last) {
    if (signal == realTime.first) return "SIGRTMIN";
    if (signal == realTime.last) return "SIGRTMAX";
    if (signal > realTime.first && signal < realTime.last) {
      if (signal - realTime.first <= (realTime.last - realTime.first) / 2) {
        return "SIGRTMIN+" + std::to_string(signal - realTime.first);
      }
      return "SIGRTMAX-" + std::to_string(realTime.last - signal);
    }
  }
  return "signal " + std::to_string(signal);
}

int WakeFd() {
  return wake_pipe[0].Get();
}

Waitable EndingWakeUp() {
  return WakeFd();
}

void TakeEndingWakeUp() {
  DrainWakePipe();
}

void DrainWakePipe() {
  if (!wake_pipe[0].IsOpen()) return;
  char drain[64];
  while (read(wake_pipe[0].Get(), drain, sizeof drain) > 0) {
  }
}

void WakeWaits() {
  const int saved = errno;
  if (const int fd = wake_pipe[1].Get(); fd >= 0) {
    [[maybe_unused]] ssize_t ignored = write(fd, "s", 1);
  }
  errno = saved;
}

}  // namespace quirefold
