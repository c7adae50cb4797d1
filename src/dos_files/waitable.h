// Something of the host's that a wait can end on, as the host knows it: on a POSIX host a
// descriptor that turns readable, on Windows a handle that turns signalled (its value). A
// machine hands its own (a terminal, a console, the wake-up of a signal) to the file services'
// wait, which waits on them together with a file.
#ifndef QUIREFOLD_DOS_FILES_WAITABLE_H_
#define QUIREFOLD_DOS_FILES_WAITABLE_H_

#include <cstdint>

namespace quirefold {

using Waitable = std::intptr_t;
// No host object: a wait passes over it.
inline constexpr Waitable kNoWaitable = -1;

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WAITABLE_H_
