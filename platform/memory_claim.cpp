/*
 * Keeps one process-wide atomic total of claimed bytes and grants a claim only while that total
 * stays within physical memory.
 */
#include "platform/memory_claim.h"

#include <atomic>

namespace kolamo {
namespace {

std::atomic<uint64_t> heldBytes{0};

uint64_t physicalLimit() {
  static const uint64_t limit = physicalMemoryBytes();
  return limit;
}

}  // namespace

bool memoryWouldFit(uint64_t bytes) {
  const uint64_t limit = physicalLimit();
  if (limit == 0) return true;
  const uint64_t held = heldBytes.load();
  // Subtracting rather than adding keeps a huge `bytes` from wrapping round.
  return held <= limit && bytes <= limit - held;
}

MemoryClaim MemoryClaim::take(uint64_t bytes) {
  MemoryClaim claim;
  const uint64_t limit = physicalLimit();
  uint64_t held = heldBytes.load();
  // A failed exchange reloads `held`, so the limit is tested again against the new total.
  do {
    if (limit != 0 && (held > limit || bytes > limit - held)) return claim;
  } while (!heldBytes.compare_exchange_weak(held, held + bytes));
  claim.bytes_ = bytes;
  claim.granted_ = true;
  return claim;
}

void MemoryClaim::release() {
  if (granted_) heldBytes.fetch_sub(bytes_);
  bytes_ = 0;
  granted_ = false;
}

}  // namespace kolamo
