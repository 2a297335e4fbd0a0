// The per-user table of named events that every process of the user shares: one segment (a file in
// the private runtime folder, else a shared-memory object) holding the events' names, kinds and
// states under one process-shared robust mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kolamo {

struct SharedEventTable;
struct EventSegment;

// One open handle's view of an event: the slot and the generation it was opened in, so a handle
// never acts on a later event that reused the slot.
struct EventRef {
  uint32_t slot = 0;
  uint32_t generation = 0;
};

class EventTable {
 public:
  static constexpr size_t kMaxNameBytes = 127;
  static constexpr uint32_t kMaxEvents = 128;
  // Holds (one process holding one event) in the whole table at the same time: the three server
  // events take three per process, so some five thousand clients can wait at once.
  static constexpr uint32_t kMaxHolds = 16384;
  // How long a call without a time-out of its own waits for the table's lock before it takes the
  // lock for broken (repaired when no living thread holds it) or gives up. Every holder keeps the
  // lock for microseconds.
  static constexpr int32_t kLockPatienceMs = 5000;

  // The process's mapping of the user's table, created on first use; null when the segment
  // cannot be created or mapped, or is not the user's own (lastFailure() says why).
  static std::shared_ptr<EventTable> shared();

  // Why the last call of this thread to shared(), open, exists, set, reset or waitForAny failed,
  // naming the table's file; empty after a call that succeeded or failed without a reason of its
  // own (a stale handle).
  static const std::string& lastFailure();

  explicit EventTable(const EventSegment& segment);
  ~EventTable();
  EventTable(const EventTable&) = delete;
  EventTable& operator=(const EventTable&) = delete;

  // Bounds every later lock wait of this process to `ms` from now (a command with a time-out
  // ends within it); below 0 removes the bound.
  static void limitLockWaits(int32_t ms);

  // Opens the event `name`, creating it with `manualReset` and `initialState` when no process
  // holds it; an existing event keeps its kind and state. Nullopt when the name is empty or too
  // long, the table or its pool of holds is full, or the lock cannot be had.
  std::optional<EventRef> open(std::string_view name, bool manualReset, bool initialState);
  // Drops this process's hold; the event ceases to exist with its last holder.
  void close(EventRef ref);
  // Whether some living process holds the event `name`; nullopt when the lock cannot be had.
  std::optional<bool> exists(std::string_view name);

  bool set(EventRef ref);    // false when the handle is stale or the lock cannot be had
  bool reset(EventRef ref);  // false when the handle is stale or the lock cannot be had
  // Waits until one of `refs` is signalled: `index` is the first signalled one in list order,
  // consumed when it is auto-reset. timeoutMs 0 polls, below 0 waits without a time-out. A lock
  // that cannot be had within the time-out is a time-out. Fails on a stale handle, an empty list
  // or a lock that cannot be had.
  WaitResult waitForAny(std::span<const EventRef> refs, int32_t timeoutMs, size_t& index);

  // Takes the table's lock, repairing it when its last owner died holding it or its word was
  // overwritten; false when it cannot be had within the patience (or the process's bound).
  // Public so tests can hold it from a process they then kill.
  bool lock();
  void unlock();

 private:
  enum class Locked { yes, timedOut, failed };
  // Takes the lock by `deadline` (monotonic clock); patience and the process's bound apply too.
  Locked lockBy(const struct timespec* deadline);
  // Says who keeps the lock, for lastFailure().
  void noteLockKept(int32_t patienceMs);
  bool valid(EventRef ref) const;
  int findSignalled(std::span<const EventRef> refs) const;
  bool held(uint32_t slot) const;
  void sweepDeadHolders();
  bool addHolder(uint32_t slot);
  std::optional<EventRef> createSlot(std::string_view name, bool manualReset, bool initialState);
  void wakeWaiters();

  SharedEventTable* table_;
  uint64_t device_;
  uint64_t inode_;
  std::string path_;
  // Set while the lock was last found kept past the patience by a living owner: a handle closed
  // then (at the end of a process that gives up) does not wait the patience again, since the
  // holds of an ended process are dropped anyway.
  std::atomic<bool> lockKept_{false};
};

}  // namespace kolamo
