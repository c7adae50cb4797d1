// Asking for the work of a step boundary: the flag every check point looks at first, raised by
// the machine, the keyboard watch and the signal handlers.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_

#include <atomic>

namespace quirefold {

// Whether the next step boundary has more to do than look at this flag: the machine wants its
// AtCheckPoint, or the keyboard watch noted a stroke. The check point lowers it before it looks
// at anything, so that what arrives meanwhile raises it again for the next one. Atomic, as the
// Windows control handler raises it on a thread of its own; lock-free, so that a signal
// handler may raise it too.
inline std::atomic<int> check_point_requested = 1;
static_assert(std::atomic<int>::is_always_lock_free);
// Asks for the machine and the keyboard notes at the next step boundary. Async-signal-safe.
inline void RequestCheckPoint() {
  check_point_requested = 1;
}

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_CHECK_POINT_REQUEST_H_
