// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
std::atomic<std::size_t> failingFrom{0};
std::atomic<long> spare{0}; ///< allocations of failingFrom bytes or more that still succeed

void *countedAllocation(std::size_t size) noexcept {
  ++allocations;
  const std::size_t limit = failingFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit && spare.fetch_sub(1) <= 0)
    return nullptr;
  return std::malloc(size ? size : 1);
}

} // namespace

// Every form of operator new and delete is replaced, so each block is released by the same free
// whichever form made it (a sanitizer runtime replaces the forms not given here with its own
// allocator).
void *operator new(std::size_t size) {
  if (void *p = countedAllocation(size))
    return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return countedAllocation(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return countedAllocation(size);
}
// GCC pairs the replaced operator new with delete, not with the free inside it, and warns once the
// two are inlined into one caller (as in the sanitizer builds); the pairing here is malloc/free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

long allocationCount() { return allocations.load(); }

void failAllocationsFrom(std::size_t bytes, long spared) {
  failingFrom.store(0);
  spare.store(spared);
  failingFrom.store(bytes);
}
