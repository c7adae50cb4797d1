#include "heap_limit.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quirefold::testing {

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_limit{SIZE_MAX};

}  // namespace

// What the C library gave for a block, as it counts it: the same when it is freed.
std::size_t BlockSize(void* block) {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

std::size_t HeapInUse() {
  return heap_in_use.load();
}

void LimitHeap(std::size_t room) {
  heap_limit = heap_in_use.load() + room;
}

void UnlimitHeap() {
  heap_limit = SIZE_MAX;
}

}  // namespace quirefold::testing

// The test binary's own operator new and delete: they count what is held, and fail when a
// test has set a limit. Sizes are taken from the allocator, so new and delete agree. g++ takes
// the free of what the replaced new returned for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  using quirefold::testing::heap_in_use;
  using quirefold::testing::heap_limit;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t usable = quirefold::testing::BlockSize(block);
  if (heap_in_use.fetch_add(usable) + usable > heap_limit.load()) {
    heap_in_use.fetch_sub(usable);
    std::free(block);
    throw std::bad_alloc();
  }
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  quirefold::testing::heap_in_use.fetch_sub(quirefold::testing::BlockSize(block));
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

// The other plain forms go through the two above, so every block is counted both ways.
void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}

void operator delete[](void* block) noexcept {
  operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}
