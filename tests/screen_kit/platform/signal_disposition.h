// What a signal does now, for the tests of the signal handlers.
#ifndef QUIREFOLD_TESTS_SCREEN_KIT_PLATFORM_SIGNAL_DISPOSITION_H_
#define QUIREFOLD_TESTS_SCREEN_KIT_PLATFORM_SIGNAL_DISPOSITION_H_

#include <signal.h>

namespace quirefold::testing {

// The handler of `signal_number`: SIG_DFL, SIG_IGN or a function.
inline void (*Disposition(int signal_number))(int) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_SCREEN_KIT_PLATFORM_SIGNAL_DISPOSITION_H_
