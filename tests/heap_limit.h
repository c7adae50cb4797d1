// The heap of the test binary that links heap_limit.cc: what the program holds through operator
// new, and a limit on it. That binary replaces operator new and delete, as a sanitizer's runtime
// may do too, so only the tests that need these are built into it.
#ifndef QUIREFOLD_TESTS_HEAP_LIMIT_H_
#define QUIREFOLD_TESTS_HEAP_LIMIT_H_

#include <cstddef>

namespace quirefold::testing {

// Bytes the program holds through operator new now (counted by the test binary's own
// operator new), and a limit on them: from LimitHeap on, an allocation that would hold more
// than `room` bytes beyond what is held at that moment throws std::bad_alloc, as when memory
// runs out; what is freed makes room again.
std::size_t HeapInUse();
void LimitHeap(std::size_t room);
void UnlimitHeap();
// The size the C library counts for a block it gave (malloc_usable_size, _msize).
std::size_t BlockSize(void* block);

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_HEAP_LIMIT_H_
