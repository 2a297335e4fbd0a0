#include "platform/posix/event_table.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/posix/event_segment.h"

namespace kolamo {
namespace {

std::atomic_ref<uint32_t> wakeWord(SharedEventTable* t) {
  return std::atomic_ref<uint32_t>(t->wakeSequence);
}

// Waiters sleep on a futex rather than a process-shared condition variable: a waiter killed
// inside pthread_cond_wait leaves glibc's condition variable waiting for it forever, which
// would hang the next set; a futex wait leaves nothing behind.
void futexWait(uint32_t* word, uint32_t seen, const timespec* deadline) {
  ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(uint32_t* word) {
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

timespec deadlineAfter(int32_t ms) {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

bool passed(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// A holder whose process is gone; a pid reused since only keeps an event alive longer.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool hasHolders(const EventSlot& s) {
  for (const EventHolder& h : s.holders) {
    if (h.pid != 0) return true;
  }
  return false;
}

bool nameMatches(const EventSlot& s, std::string_view name) {
  return std::strncmp(s.name, name.data(), name.size()) == 0 && s.name[name.size()] == '\0';
}

std::mutex cacheMutex;
std::weak_ptr<EventTable> cachedTable;

}  // namespace

std::shared_ptr<EventTable> EventTable::shared() {
  std::lock_guard<std::mutex> guard(cacheMutex);
  std::shared_ptr<EventTable> table = cachedTable.lock();
  if (table) return table;
  const EventSegment segment = mapEventSegment();
  if (segment.table == nullptr) return nullptr;
  table = std::make_shared<EventTable>(segment);
  cachedTable = table;
  return table;
}

EventTable::EventTable(const EventSegment& segment)
    : table_(segment.table), device_(segment.device), inode_(segment.inode) {}

EventTable::~EventTable() { unmapEventSegment(table_); }

bool EventTable::lock() {
  int rc = pthread_mutex_lock(&table_->mutex);
  if (rc == ENOTRECOVERABLE && repairEventMutex({table_, device_, inode_})) {
    rc = pthread_mutex_lock(&table_->mutex);
  }
  if (rc != EOWNERDEAD) return rc == 0;
  // Every change is a single store, so what a dead owner left is consistent as it stands.
  if (pthread_mutex_consistent(&table_->mutex) == 0) return true;
  pthread_mutex_unlock(&table_->mutex);
  return false;
}

void EventTable::unlock() { pthread_mutex_unlock(&table_->mutex); }

bool EventTable::valid(EventRef ref) const {
  if (ref.slot >= kMaxEvents) return false;
  const EventSlot& s = table_->slots[ref.slot];
  return s.inUse == 1 && s.generation == ref.generation;
}

// Events whose holders have all died cease to exist, as a kernel object does with its last
// handle.
void EventTable::sweepDeadHolders() {
  for (EventSlot& s : table_->slots) {
    if (s.inUse != 1) continue;
    for (EventHolder& h : s.holders) {
      if (h.pid != 0 && h.pid != ::getpid() && processGone(h.pid)) h.pid = 0;
    }
    if (!hasHolders(s)) s.inUse = 0;
  }
}

bool EventTable::addHolder(uint32_t slot) {
  EventSlot& s = table_->slots[slot];
  const pid_t self = ::getpid();
  for (EventHolder& h : s.holders) {
    if (h.pid == self) {
      h.handles += 1;
      return true;
    }
  }
  for (EventHolder& h : s.holders) {
    if (h.pid == 0) {
      h.handles = 1;
      h.pid = self;
      return true;
    }
  }
  return false;
}

std::optional<EventRef> EventTable::createSlot(std::string_view name, bool manualReset,
                                               bool initialState) {
  for (uint32_t i = 0; i < kMaxEvents; ++i) {
    EventSlot& s = table_->slots[i];
    if (s.inUse == 1) continue;
    std::memset(s.holders, 0, sizeof s.holders);
    std::memset(s.name, 0, sizeof s.name);
    std::memcpy(s.name, name.data(), name.size());
    s.manualReset = manualReset ? 1 : 0;
    s.signalled = initialState ? 1 : 0;
    s.generation += 1;
    addHolder(i);
    s.inUse = 1;
    return EventRef{i, s.generation};
  }
  return std::nullopt;
}

std::optional<EventRef> EventTable::open(std::string_view name, bool manualReset,
                                         bool initialState) {
  if (name.empty() || name.size() > kMaxNameBytes || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!lock()) return std::nullopt;
  sweepDeadHolders();
  std::optional<EventRef> ref;
  bool found = false;
  for (uint32_t i = 0; i < kMaxEvents && !found; ++i) {
    EventSlot& s = table_->slots[i];
    if (s.inUse != 1 || !nameMatches(s, name)) continue;
    found = true;
    if (addHolder(i)) ref = EventRef{i, s.generation};
  }
  if (!found) ref = createSlot(name, manualReset, initialState);
  unlock();
  return ref;
}

void EventTable::close(EventRef ref) {
  if (!lock()) return;
  if (valid(ref)) {
    EventSlot& s = table_->slots[ref.slot];
    for (EventHolder& h : s.holders) {
      if (h.pid != ::getpid()) continue;
      if (h.handles > 1) {
        h.handles -= 1;
      } else {
        h.pid = 0;
      }
      break;
    }
    if (!hasHolders(s)) s.inUse = 0;
  }
  unlock();
}

void EventTable::wakeWaiters() { wakeWord(table_).fetch_add(1, std::memory_order_release); }

bool EventTable::set(EventRef ref) {
  if (!lock()) return false;
  const bool ok = valid(ref);
  if (ok) {
    table_->slots[ref.slot].signalled = 1;
    wakeWaiters();
  }
  unlock();
  if (ok) futexWakeAll(&table_->wakeSequence);
  return ok;
}

bool EventTable::reset(EventRef ref) {
  if (!lock()) return false;
  const bool ok = valid(ref);
  if (ok) table_->slots[ref.slot].signalled = 0;
  unlock();
  return ok;
}

// -1 when none is signalled, -2 when a handle is stale.
int EventTable::findSignalled(std::span<const EventRef> refs) const {
  for (size_t i = 0; i < refs.size(); ++i) {
    if (!valid(refs[i])) return -2;
  }
  for (size_t i = 0; i < refs.size(); ++i) {
    if (table_->slots[refs[i].slot].signalled == 1) return static_cast<int>(i);
  }
  return -1;
}

WaitResult EventTable::waitForAny(std::span<const EventRef> refs, int32_t timeoutMs,
                                  size_t& index) {
  if (refs.empty()) return WaitResult::failed;
  const timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
  if (!lock()) return WaitResult::failed;
  for (;;) {
    const int found = findSignalled(refs);
    if (found == -2) break;
    if (found >= 0) {
      EventSlot& s = table_->slots[refs[static_cast<size_t>(found)].slot];
      if (s.manualReset == 0) s.signalled = 0;
      unlock();
      index = static_cast<size_t>(found);
      return WaitResult::signalled;
    }
    if (timeoutMs >= 0 && (timeoutMs == 0 || passed(deadline))) {
      unlock();
      return WaitResult::timeout;
    }
    const uint32_t seen = wakeWord(table_).load(std::memory_order_acquire);
    unlock();
    futexWait(&table_->wakeSequence, seen, timeoutMs < 0 ? nullptr : &deadline);
    if (!lock()) return WaitResult::failed;
  }
  unlock();
  return WaitResult::failed;
}

}  // namespace kolamo
