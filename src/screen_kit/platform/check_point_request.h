// Asking for the work of a step boundary: the flag every check point looks at first, raised by
// the machine, the keyboard watch and the signal handlers.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_

#include <csignal>

namespace quirefold {

// Whether the next step boundary has more to do than look at this flag: the machine wants its
// AtCheckPoint, or the keyboard watch noted a stroke. The check point lowers it before it looks
// at anything, so that what arrives meanwhile raises it again for the next one.
inline volatile std::sig_atomic_t check_point_requested = 1;
// Asks for the machine and the keyboard notes at the next step boundary. Async-signal-safe.
inline void RequestCheckPoint() {
  check_point_requested = 1;
}

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_
