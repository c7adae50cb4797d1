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

// What each signal did before InstallEndingSignals, for RestoreSignals.
constexpr int kSignalSlots = 65;  // 1 to SIGRTMAX on Linux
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

// Gives `signal_number` the handler `handler`, keeping what it did first; one that was ignored
// when the program started keeps being ignored.
void Take(int signal_number, void (*handler)(int)) {
  if (signal_number <= 0 || signal_number >= kSignalSlots) return;
  struct sigaction before;
  if (sigaction(signal_number, nullptr, &before) != 0) return;
  if (before.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Not restarted: a system call a signal falls into comes back, so that nothing keeps the run
  // from its end; every wait and write of the program goes on after EINTR where it must.
  action.sa_flags = 0;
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

}  // namespace

void IgnoreBrokenPipes() {
  Take(SIGPIPE, SIG_IGN);
}

void InstallEndingSignals(SignalForm form) {
  MakeWakePipe();
  IgnoreBrokenPipes();
  Take(SIGXFSZ, SIG_IGN);
  const bool screen = form == SignalForm::kScreen;
  for (const NamedSignal& signal : kEndingSignals) {
    if (screen && signal.number == SIGALRM) continue;  // the frame timer's
    const bool breakKey = signal.number == SIGINT || signal.number == SIGQUIT;
    Take(signal.number, screen && breakKey ? SIG_IGN : OnEndingSignal);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    Take(signal_number, OnEndingSignal);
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
  if (signal == SIGRTMIN) return "SIGRTMIN";
  if (signal == SIGRTMAX) return "SIGRTMAX";
  if (signal > SIGRTMIN && signal < SIGRTMAX) {
    if (signal - SIGRTMIN <= (SIGRTMAX - SIGRTMIN) / 2) {
      return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
    }
    return "SIGRTMAX-" + std::to_string(SIGRTMAX - signal);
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
