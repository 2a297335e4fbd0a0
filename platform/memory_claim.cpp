/*
 * Counts the bytes of granted claims in one atomic total shared by all threads, and compares it
 * with the physical limit, read once. Taking adds to the total and release subtracts the same
 * amount. The current scope is thread-local and needs no lock; the holder list is guarded by a
 * mutex.
 */
#include "platform/memory_claim.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace kolamo {
namespace {

std::atomic<uint64_t> heldBytes{0};
std::atomic<uint64_t> lastScopeId{0};
thread_local SpareMemoryScope* threadScope = nullptr;

uint64_t physicalLimit() {
  static const uint64_t limit = physicalMemoryBytes();
  return limit;
}

bool fitsNow(uint64_t limit, uint64_t held, uint64_t bytes) {
  // Testing held first keeps the subtraction from wrapping, and held + bytes is never formed: with
  // limit 100 and held 90, 10 fits and 11 does not.
  return limit == 0 || (held <= limit && bytes <= limit - held);
}

struct Holders {
  std::mutex mutex;
  std::vector<SpareMemoryHolder*> list;
};

Holders& holders() {
  static Holders h;
  return h;
}

// Asks every holder to give its spare memory back; false when none is registered (or the
// caller's own claims are spare).
bool giveUpSpareMemory() {
  if (threadScope != nullptr) return false;
  Holders& h = holders();
  // Held through the calls below, so a holder must not register or unregister from within
  // giveUpSpareMemory: the mutex is not recursive.
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.list.empty()) return false;
  for (SpareMemoryHolder* holder : h.list) holder->giveUpSpareMemory();
  return true;
}

bool tryTake(uint64_t limit, uint64_t bytes) {
  uint64_t held = heldBytes.load();
  do {
    if (!fitsNow(limit, held, bytes)) return false;
  } while (!heldBytes.compare_exchange_weak(held, held + bytes));
  return true;
}

}  // namespace

// Ids start at 1, leaving 0 for claims taken outside a scope.
SpareMemoryScope::SpareMemoryScope() : id_(++lastScopeId) { threadScope = this; }

SpareMemoryScope::~SpareMemoryScope() { threadScope = nullptr; }

SpareMemoryScope* SpareMemoryScope::current() { return threadScope; }

void SpareMemoryScope::taken(uint64_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void SpareMemoryScope::givenBack(uint64_t bytes) { held_ -= std::min(held_, bytes); }

void registerSpareMemoryHolder(SpareMemoryHolder& holder) {
  Holders& h = holders();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.list.push_back(&holder);
}

void unregisterSpareMemoryHolder(SpareMemoryHolder& holder) {
  Holders& h = holders();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.list.erase(std::remove(h.list.begin(), h.list.end(), &holder), h.list.end());
}

bool memoryWouldFit(uint64_t bytes) {
  const uint64_t limit = physicalLimit();
  if (fitsNow(limit, heldBytes.load(), bytes)) return true;
  return giveUpSpareMemory() && fitsNow(limit, heldBytes.load(), bytes);
}

MemoryClaim MemoryClaim::take(uint64_t bytes) {
  MemoryClaim claim;
  const uint64_t limit = physicalLimit();
  // The second try can still fail, as another thread may take the freed bytes first.
  if (!tryTake(limit, bytes) && !(giveUpSpareMemory() && tryTake(limit, bytes))) return claim;
  claim.bytes_ = bytes;
  claim.granted_ = true;
  if (SpareMemoryScope* scope = threadScope) {
    claim.scope_ = scope->id();
    scope->taken(bytes);
  }
  return claim;
}

void MemoryClaim::release() {
  if (granted_) {
    heldBytes.fetch_sub(bytes_);
    SpareMemoryScope* scope = threadScope;
    // Compares ids, not addresses, since a later scope may stand where an ended one stood.
    if (scope_ != 0 && scope != nullptr && scope->id() == scope_) scope->givenBack(bytes_);
  }
  bytes_ = 0;
  scope_ = 0;
  granted_ = false;
}

}  // namespace kolamo
