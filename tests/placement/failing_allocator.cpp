/*
 * Replaces the plain global operator new and delete of the test binary, so that requests from a
 * chosen size upwards fail. All forms of new lead to allocate, which checks a process-wide limit,
 * counts refusals and otherwise uses malloc, matched by free. A guard's end lifts the limit
 * entirely, so guards can't be nested.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made during static initialisation already find a valid
// limit.
std::atomic<size_t> gFailFrom{SIZE_MAX};
std::atomic<size_t> gRefused{0};

void* allocate(size_t n) {
  if (n >= gFailFrom.load(std::memory_order_relaxed)) {
    gRefused.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for a failure.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* allocateOrNull(size_t n) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace kolamo {

FailLargeAllocations::FailLargeAllocations(size_t bytes) { gFailFrom = bytes; }
FailLargeAllocations::~FailLargeAllocations() { gFailFrom = SIZE_MAX; }
size_t FailLargeAllocations::refused() { return gRefused.load(); }

}  // namespace kolamo

// Every plain form, so that nothing allocated here is released by another allocator.
void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
