#include "screen_kit/platform/headless_platform.h"

#include <stdexcept>

#include "dos_files/waitable.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

HeadlessMachine::HeadlessMachine(FileServices& files) : madeWith_(&files), files_(&files) {
  // Nothing to watch: the signals ask for their check points themselves.
  seesEveryCheckPoint = false;
}

HeadlessMachine::~HeadlessMachine() = default;

void HeadlessMachine::WaitForSource(int handle) {
  // A signal that ends the run wakes the wait, and the caller's check point acts on it.
  if (EndingSignal() != 0) return;
  const Waitable wakeUps[] = {EndingWakeUp()};
  // With nothing to wait on but the signals (page 68 held by another run), a moment passes
  // before the caller asks again, so that the wait does not spin.
  if (Files().WaitForBytes(handle, wakeUps, handle == -1 ? FileServices::kMomentMs : -1)) {
    TakeEndingWakeUp();
  }
}

void HeadlessMachine::PumpInput(bool wait) {
  if (wait) throw std::logic_error("a key was waited for on a machine without a keyboard");
}

}  // namespace quirefold
