#include "dos_files/side_by_side.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace quirefold {

namespace {

// Up to this many helper threads.
constexpr std::size_t kHelpers = 16;
constexpr std::size_t kHelperStack = 128u << 10;
// Each helper holds a descriptor at a time: none where there are fewer than this.
constexpr rlim_t kDescriptorsForHelpers = 256;

}  // namespace

bool RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work,
                   std::size_t itemsPerHelper, bool helpersOnly) {
  struct Shared {
    std::atomic<std::size_t> next{0};
    std::size_t count;
    const std::function<void(std::size_t)>* work;
  } shared{.count = count, .work = &work};
  auto helper = [](void* place) -> void* {
    auto& s = *static_cast<Shared*>(place);
    for (std::size_t i; (i = s.next.fetch_add(1)) < s.count;) (*s.work)(i);
    return nullptr;
  };
  std::array<pthread_t, kHelpers> helpers{};
  std::size_t started = 0;
  // Each helper holds a descriptor at a time: none where they are scarce.
  struct rlimit descriptors {};
  const bool plenty =
      getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur >= kDescriptorsForHelpers;
  const std::size_t wanted =
      plenty ? std::min(kHelpers, count / std::max<std::size_t>(itemsPerHelper, 1)) : 0;
  if (wanted > 0) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kHelperStack);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    while (started < wanted &&
           pthread_create(&helpers[started], &attributes, helper, &shared) == 0) {
      ++started;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
  }
  if (helpersOnly && started == 0) return false;
  helper(&shared);
  for (std::size_t i = 0; i < started; ++i) pthread_join(helpers[i], nullptr);
  return true;
}

}  // namespace quirefold
