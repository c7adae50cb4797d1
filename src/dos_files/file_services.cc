/*
 * Supplies fallbacks for file services, built on the interface's own virtual calls and a short
 * sleep.
 */
#include "dos_files/file_services.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace quirefold {

bool FileServices::CanOpenRead(std::string_view dosName, uint8_t shareMode) {
  int handle = -1;
  if (OpenRead(dosName, shareMode, handle) != 0) return false;
  Close(handle);
  return true;
}

bool FileServices::WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) {
  (void)handle, (void)wakeUps;
  const int moment = milliseconds < 0 ? kMomentMs : std::min(milliseconds, kMomentMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(moment));
  return false;
}

int FileServices::AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) {
  constexpr uint64_t kPiece = 256u << 10;
  // The buffer never exceeds 256 KiB: a count of 300 KiB is copied as at most 256 KiB, then the
  // rest.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(count, kPiece)));
  while (count > 0) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<uint64_t>(count, buffer.size()));
    if (int error = ReadAt(scratch, offset, buffer.data(), want, got); error != 0) return error;
    // Without this answer a read of no bytes would leave `count` as it is and the loop would never
    // end.
    if (got == 0) return error_number::kDeviceIoError;  // the scratch file came back short
    if (int error = Write(handle, buffer.data(), got); error != 0) return error;
    // Advancing by `got`, not `want`, lets a short read simply continue from where it stopped.
    offset += got;
    count -= got;
  }
  return 0;
}

}  // namespace quirefold
