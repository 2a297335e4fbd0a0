// Makes large allocations fail while a guard lives, to test what code does without memory.
#pragma once

#include <cstddef>

namespace kolamo {

// While it lives, every operator new of `bytes` bytes or more fails (throws std::bad_alloc, or
// gives null for the nothrow forms). The test binary's operator new is replaced for this.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(size_t bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

  // How many allocations were refused so far.
  static size_t refused();
};

}  // namespace kolamo
