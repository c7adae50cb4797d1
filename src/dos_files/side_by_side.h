// Independent pieces of work done side by side on a few helper threads (the disk reset's syncs,
// so that the device's cache flushes they ask for are shared; lookups told ahead, so that their
// searches of a large directory overlap).
#ifndef QUIREFOLD_DOS_FILES_SIDE_BY_SIDE_H_
#define QUIREFOLD_DOS_FILES_SIDE_BY_SIDE_H_

#include <cstddef>
#include <functional>

namespace quirefold {

// Runs work(0) to work(count - 1), several side by side on up to 16 helper threads where the
// host gives them (one for every `itemsPerHelper` items: few where an item is short beside
// starting a thread; none where descriptors are scarce; on this thread alone where it refuses
// threads), and returns once all are done. `work` must touch nothing the others touch. The
// helpers take no signals: those stay the program's own thread's. Work that is only worth doing
// side by side (`helpersOnly`) is not done at all where no helper starts; false then.
bool RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work,
                   std::size_t itemsPerHelper = 4, bool helpersOnly = false);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_SIDE_BY_SIDE_H_
