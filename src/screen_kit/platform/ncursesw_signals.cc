#include "screen_kit/platform/ncursesw_signals.h"

#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/posix_signals.h"

namespace quirefold {

namespace {

// Shared with the handlers.
volatile sig_atomic_t resized = 0;    // WINCH received; redraw at the next frame
volatile sig_atomic_t frame_due = 0;  // ALRM received: the frame timer ran out
volatile sig_atomic_t frame_timer_running = 0;
bool frame_timer_ready = false;  // the ALRM handler is in place
volatile sig_atomic_t crash_restore_armed = 0;
// Job control. Atomic: SIGCONT, sent to the process, may run its handler on any thread.
std::atomic<bool> stop_asked{false};  // SIGTSTP received: give the terminal back, then stop
std::atomic<bool> continued{false};   // SIGCONT received: take the terminal again
bool stop_handled = false;            // the SIGTSTP handler is in place
int crash_fd = -1;
struct termios crash_termios;
char crash_restore[512];
std::size_t crash_restore_length = 0;

// No wake-up: a key wait has no frame to show before its keys come.
void OnFrameTimer(int) {
  frame_timer_running = 0;
  frame_due = 1;
  RequestCheckPoint();
}

void OnResize(int) {
  resized = 1;
  WakeWaits();
}

void OnStopAsked(int) {
  stop_asked = true;
  RequestCheckPoint();
  WakeWaits();
}

void OnContinued(int) {
  continued = true;
  RequestCheckPoint();
  WakeWaits();
}

void OnCrash(int signal_number) {
  // Out of the foreground the terminal is another job's, and setting its modes would stop the
  // dying program (SIGTTOU).
  if (crash_restore_armed && tcgetpgrp(crash_fd) == getpgrp()) {
    [[maybe_unused]] ssize_t ignored = write(crash_fd, crash_restore, crash_restore_length);
    tcsetattr(crash_fd, TCSANOW, &crash_termios);
  }
  // SA_RESETHAND gave the default action back; SA_NODEFER lets it act now.
  raise(signal_number);
}

void Handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // Every signal that ends a run does so in order; Ctrl+Break (SIGINT, SIGQUIT) does nothing.
  InstallEndingSignals(SignalForm::kScreen);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  // Restarted, so that the reads and writes it falls into go on; a poll comes back early and
  // looks again.
  Handle(SIGALRM, OnFrameTimer, SA_RESTART);
  frame_timer_ready = true;
  // A stop asked for from outside waits for the terminal to be given back; one that was
  // ignored at the start (no job control) stays ignored.
  struct sigaction found;
  if (sigaction(SIGTSTP, nullptr, &found) == 0 && found.sa_handler != SIG_IGN) {
    Handle(SIGTSTP, OnStopAsked, SA_RESTART);
    stop_handled = true;
  }
  Handle(SIGCONT, OnContinued, SA_RESTART);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
    Handle(crash, OnCrash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
}

bool FrameTimerReady() {
  return frame_timer_ready;
}

void ArmFrameTimer(int milliseconds) {
  if (!frame_timer_ready) return;
  struct itimerval once {};
  once.it_value.tv_sec = milliseconds / 1000;
  once.it_value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  frame_timer_running = 1;
  setitimer(ITIMER_REAL, &once, nullptr);
}

void DisarmFrameTimer() {
  if (!frame_timer_ready) return;
  struct itimerval off {};
  setitimer(ITIMER_REAL, &off, nullptr);
  frame_timer_running = 0;
}

bool TakeFrameDue() {
  if (frame_due == 0) return frame_timer_running == 0;  // no timer: the first frame is due
  frame_due = 0;
  return true;
}

bool ResizePending() {
  return resized != 0;
}

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool JobControlPending() {
  return stop_asked || continued;
}

bool TakeStopAsked() {
  return stop_asked.exchange(false);
}

bool TakeContinued() {
  return continued.exchange(false);
}

void StopAsAsked() {
  if (!stop_handled) return;
  struct sigaction ours;
  sigaction(SIGTSTP, nullptr, &ours);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Stops here until SIGCONT; a process group no shell waits for (orphaned) is not stopped.
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

void ArmCrashRestore(int fd, const struct termios& modes, std::string_view bytes) {
  crash_restore_armed = 0;
  const std::size_t length = std::min(bytes.size(), sizeof crash_restore);
  std::memcpy(crash_restore, bytes.data(), length);
  crash_restore_length = length;
  crash_fd = fd;
  crash_termios = modes;
  crash_restore_armed = 1;
}

void DisarmCrashRestore() {
  crash_restore_armed = 0;
}

void ResumeCrashRestore() {
  if (crash_fd >= 0) crash_restore_armed = 1;
}

}  // namespace quirefold
