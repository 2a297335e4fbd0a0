/*
 * Keeps named events in a table shared between processes, which can open, signal, reset and wait
 * on them. An EventRef names a slot and its generation, and the pool of holds records which
 * process keeps which event alive. Slots and holds are read and changed under a robust
 * process-shared mutex, taken through lockBy(), which bounds the wait and may try a repair. A
 * waiter notes wakeSequence under that lock, releases it and sleeps on the word; set() raises the
 * word under the same lock, then wakes the sleepers, which look at their events again. Reasons for
 * failure go to a thread-local string.
 */
#include "platform/posix/event_table.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/posix/event_segment.h"

namespace kolamo {
namespace {

// The word is a plain integer in shared memory, so atomic access goes through a temporary
// atomic_ref, while the futex calls take its bare address.
std::atomic_ref<uint32_t> wakeWord(SharedEventTable* t) {
  return std::atomic_ref<uint32_t>(t->wakeSequence);
}

// Waiters sleep on a futex rather than a process-shared condition variable: a waiter killed
// inside pthread_cond_wait leaves glibc's condition variable waiting for it forever, which
// would hang the next set; a futex wait leaves nothing behind.
void futexWait(uint32_t* word, uint32_t seen, const timespec* deadline) {
  ::syscall(SYS_futex, word, FUTEX_WAIT_BITSET, seen, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// FUTEX_PRIVATE_FLAG is left out here and in futexWait(), because sleepers may be in other
// processes and a private futex is matched within one process only.
void futexWakeAll(uint32_t* word) {
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Gives an absolute monotonic time, so a wait taken up again after a wake keeps its first end.
// `ms` must not be negative: only a surplus of nanoseconds is carried.
timespec deadlineAfter(int32_t ms) {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Adding 2500 ms to 10 s and 700000000 ns gives 12 s and 1200000000 ns, which becomes 13 s and
  // 200000000 ns; a tv_nsec of a full second or more would be refused as invalid.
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

int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int64_t toNs(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec fromNs(int64_t ns) {
  return {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// The process's bound on lock waits in monotonic nanoseconds, -1 for none.
std::atomic<int64_t> lockWaitBound{-1};

// A wait with a time-out of its own still gives a lock that is busy for a moment this long.
constexpr int64_t kShortestLockWaitNs = 50LL * 1000000LL;

// The length limits the comparison, as a string_view need not end in a null byte, and the byte
// after it must end the stored name: "ab" does not match "abc". The name must be no longer than
// kMaxNameBytes, which callers check.
bool nameMatches(const EventSlot& s, std::string_view name) {
  return std::strncmp(s.name, name.data(), name.size()) == 0 && s.name[name.size()] == '\0';
}

// Held through the whole of shared(), mapping included, so two threads that come first together do
// not both map the segment.
std::mutex cacheMutex;
// Weak, so the mapping ends with its last user; a later shared() then maps the segment again.
std::weak_ptr<EventTable> cachedTable;

thread_local std::string failureText;

// A span of time as a message gives it: whole seconds as such, else milliseconds.
std::string spanText(int64_t ns) {
  const int64_t ms = ns / 1000000LL;
  // 5000 ms reads "5 s", while 1500 ms stays "1500 ms" because the division would lose the half
  // second.
  return ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                      : std::to_string(ms) + " ms";
}

// What /proc's state letter says a thread is doing.
const char* stateWords(char state) {
  switch (state) {
    case 'R':
      return "running";
    case 'S':
      return "asleep";
    case 'D':
      return "in an uninterruptible wait";
    case 'T':
      return "stopped";
    case 't':
      return "stopped by a debugger";
    case 'Z':
      return "ended but not yet reaped";
    default:
      return nullptr;
  }
}

// "process 1234, which is stopped": the process a thread belongs to and what the thread is
// doing, as /proc tells it; the thread id alone when /proc does not.
std::string describeThread(pid_t tid) {
  // A mutex owner is a thread id. /proc opens a status file for any thread, and its Tgid line
  // gives the process the thread belongs to.
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  std::string process = std::to_string(tid);
  const char* state = nullptr;
  while (std::getline(status, line)) {
    if (line.rfind("Tgid:", 0) == 0 && line.find_first_of("0123456789") != std::string::npos) {
      process = line.substr(line.find_first_of("0123456789"));
    } else if (line.rfind("State:", 0) == 0) {
      // In "State:\tT (stopped)" the search starts behind the six characters of the label, skips
      // the tab and finds T.
      const size_t letter = line.find_first_not_of(" \t", 6);
      if (letter != std::string::npos) state = stateWords(line[letter]);
    }
  }
  return "process " + process + (state == nullptr ? "" : std::string(", which is ") + state);
}

}  // namespace

// The reference is to the calling thread's own string, which its later calls overwrite; copy the
// text to keep it.
const std::string& EventTable::lastFailure() { return failureText; }

std::shared_ptr<EventTable> EventTable::shared() {
  failureText.clear();
  std::lock_guard<std::mutex> guard(cacheMutex);
  std::shared_ptr<EventTable> table = cachedTable.lock();
  if (table) return table;
  const EventSegment segment = mapEventSegment();
  if (segment.table == nullptr) {
    failureText = segment.failure;
    return nullptr;
  }
  table = std::make_shared<EventTable>(segment);
  cachedTable = table;
  return table;
}

EventTable::EventTable(const EventSegment& segment)
    : table_(segment.table), device_(segment.device), inode_(segment.inode), path_(segment.path) {}

void EventTable::noteLockKept(int32_t patienceMs) {
  // Read without holding the lock, so the owner may have changed since the wait ended.
  const pid_t owner = eventMutexOwner(table_->mutex);
  const std::string span = spanText(int64_t{patienceMs} * 1000000LL);
  failureText = owner == 0 ? "the lock of " + path_ + " could not be had within " + span
                           : "the lock of " + path_ + " has been held for " + span + " by " +
                                 describeThread(owner);
}

// Ends the mapping that came in with the segment, so one mapped segment must go to one EventTable
// only.
EventTable::~EventTable() { unmapEventSegment(table_); }

void EventTable::limitLockWaits(int32_t ms) {
  // Stored as an absolute time, so later waits share one end: with 2000 ms, a lock wait begun 1500
  // ms later has 500 ms left.
  lockWaitBound.store(ms < 0 ? -1 : nowNs() + static_cast<int64_t>(ms) * 1000000LL);
}

// The wait ends at the earliest of the patience, the caller's deadline and the process's bound.
// When one of the latter two cuts it short, a time-out is returned without a repair, since a wait
// that brief does not show that the lock is broken.
EventTable::Locked EventTable::lockBy(const timespec* deadline) {
  const int64_t now = nowNs();
  int64_t until = now + static_cast<int64_t>(kLockPatienceMs) * 1000000LL;
  bool ownTimeLimit = false;  // a caller's time-out ends the wait, not the patience
  // A poll, whose deadline is already reached, still gives the lock 50 ms; a 10 s time-out exceeds
  // the 5 s patience and leaves `until` as it is.
  if (deadline != nullptr && std::max(toNs(*deadline), now + kShortestLockWaitNs) < until) {
    until = std::max(toNs(*deadline), now + kShortestLockWaitNs);
    ownTimeLimit = true;
  }
  const int64_t bound = lockWaitBound.load();
  // The bound has no 50 ms minimum, but even one already past lets a free lock be taken, as
  // pthread_mutex_clocklock() does not time out on a mutex it can lock at once.
  if (bound >= 0 && bound < until) {
    until = bound;
    ownTimeLimit = true;
  }
  const auto waitedMs = static_cast<int32_t>((until - now) / 1000000LL);  // for the message
  for (int attempt = 0;; ++attempt) {
    const timespec by = fromNs(until);
    const int rc = pthread_mutex_clocklock(&table_->mutex, CLOCK_MONOTONIC, &by);
    if (rc == 0) {
      lockKept_.store(false, std::memory_order_relaxed);
      return Locked::yes;
    }
    // EOWNERDEAD means that this thread now owns the mutex, so each way out of this branch either
    // keeps it for the caller or unlocks it.
    if (rc == EOWNERDEAD) {
      // Every change is a single store, so what a dead owner left is consistent as it stands.
      if (pthread_mutex_consistent(&table_->mutex) == 0) {
        lockKept_.store(false, std::memory_order_relaxed);
        return Locked::yes;
      }
      // Unlocking a robust mutex that was not made consistent turns it unrecoverable: later
      // lockers get an error instead of the lock and reach the repair below.
      pthread_mutex_unlock(&table_->mutex);
      failureText =
          "the lock of " + path_ + " was left by a process that died and cannot be mended";
      return Locked::failed;
    }
    if (rc == ETIMEDOUT && ownTimeLimit) {
      noteLockKept(waitedMs);
      return Locked::timedOut;
    }
    // Unrecoverable, refused (an overwritten word) or held past any holder's time: mended when
    // no living thread holds it, then tried once more.
    if (attempt > 0 || !repairEventMutex({table_, device_, inode_, path_, {}})) {
      if (rc == ETIMEDOUT) {
        noteLockKept(waitedMs);
        // Set only after the full patience, not when a caller's shorter limit ran out, so that
        // close() cuts its wait only for a lock kept really long.
        lockKept_.store(true, std::memory_order_relaxed);
        return Locked::timedOut;
      }
      failureText = "the lock of " + path_ + " cannot be taken or mended: " + std::strerror(rc);
      return Locked::failed;
    }
    // Another process may take the mended lock first: the second try waits a moment for it.
    until = std::max(until, nowNs() + kShortestLockWaitNs);
  }
}

bool EventTable::lock() { return lockBy(nullptr) == Locked::yes; }

void EventTable::unlock() { pthread_mutex_unlock(&table_->mutex); }

// The range is checked before the slot is indexed. A ref to slot 3, generation 7, turns stale when
// slot 3 is reused as generation 8. The caller holds the lock.
bool EventTable::valid(EventRef ref) const {
  if (ref.slot >= kMaxEvents) return false;
  const EventSlot& s = table_->slots[ref.slot];
  return s.inUse == 1 && s.generation == ref.generation;
}

// The generation must match too, or a hold left from an earlier event in the same slot would keep
// this one alive.
bool EventTable::held(uint32_t slot) const {
  const EventSlot& s = table_->slots[slot];
  for (const EventHold& h : table_->holds) {
    if (h.pid != 0 && h.slot == slot && h.generation == s.generation) return true;
  }
  return false;
}

// Holds of dead processes, and holds of events that have ended, are dropped; events whose
// holders have all died cease to exist, as a kernel object does with its last handle.
void EventTable::sweepDeadHolders() {
  std::array<bool, kMaxEvents> heldSlots{};
  const pid_t self = ::getpid();
  for (EventHold& h : table_->holds) {
    if (h.pid == 0) continue;
    // The range test comes first because h.slot is read from shared memory and then used as an
    // index.
    const bool current = h.slot < kMaxEvents && table_->slots[h.slot].inUse == 1 &&
                         table_->slots[h.slot].generation == h.generation;
    if (!current || (h.pid != self && processGone(h.pid))) {
      h.pid = 0;
    } else {
      heldSlots[h.slot] = true;
    }
  }
  // Slots are freed in a second pass, since only after all holds have been seen is it known that
  // nobody holds a slot.
  for (uint32_t i = 0; i < kMaxEvents; ++i) {
    if (table_->slots[i].inUse == 1 && !heldSlots[i]) table_->slots[i].inUse = 0;
  }
}

// One entry stands for a process and an event, with a count of handles: opening the same event
// twice gives handles 2 and needs two close() calls.
bool EventTable::addHolder(uint32_t slot) {
  const uint32_t generation = table_->slots[slot].generation;
  const pid_t self = ::getpid();
  EventHold* free = nullptr;
  for (EventHold& h : table_->holds) {
    if (h.pid == self && h.slot == slot && h.generation == generation) {
      h.handles += 1;
      return true;
    }
    // The scan goes on past a free entry, as this process's own hold may come later and must be
    // counted up rather than doubled.
    if (h.pid == 0 && free == nullptr) free = &h;
  }
  if (free == nullptr) return false;
  free->slot = slot;
  free->generation = generation;
  free->handles = 1;
  // A nonzero pid makes the entry count, so it is stored last: a process killed before this line
  // leaves the entry free.
  free->pid = self;
  return true;
}

// Expects the lock to be held, and a name that open() has checked for length and not found in the
// table.
std::optional<EventRef> EventTable::createSlot(std::string_view name, bool manualReset,
                                               bool initialState) {
  for (uint32_t i = 0; i < kMaxEvents; ++i) {
    EventSlot& s = table_->slots[i];
    if (s.inUse == 1) continue;
    std::memset(s.name, 0, sizeof s.name);
    std::memcpy(s.name, name.data(), name.size());
    s.manualReset = manualReset ? 1 : 0;
    s.signalled = initialState ? 1 : 0;
    // Raised before addHolder(), which copies it into the hold. If no hold is free, the slot stays
    // unused and only its generation has moved on.
    s.generation += 1;
    if (!addHolder(i)) return std::nullopt;
    // Stored last, so that a process killed earlier leaves no half-filled event; the next sweep
    // drops its hold because the slot is not in use.
    s.inUse = 1;
    return EventRef{i, s.generation};
  }
  return std::nullopt;
}

std::optional<EventRef> EventTable::open(std::string_view name, bool manualReset,
                                         bool initialState) {
  failureText.clear();
  if (name.empty() || name.size() > kMaxNameBytes || name.find('\0') != std::string_view::npos) {
    failureText = "an event name must have 1 to " + std::to_string(kMaxNameBytes) + " bytes";
    return std::nullopt;
  }
  if (!lock()) return std::nullopt;
  // Sweeping before the search keeps an event whose holders have all died from being found with
  // its old state, and frees room for a new one.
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
  if (!ref) {
    const bool slotFree = std::any_of(std::begin(table_->slots), std::end(table_->slots),
                                      [](const EventSlot& s) { return s.inUse != 1; });
    // An event that was found, or a slot still free after createSlot() failed, means that the hold
    // was what could not be had.
    failureText = found || slotFree
                      ? path_ + " has all its " + std::to_string(kMaxHolds) + " holds in use"
                      : path_ + " holds " + std::to_string(kMaxEvents) + " events already";
  }
  unlock();
  return ref;
}

std::optional<bool> EventTable::exists(std::string_view name) {
  failureText.clear();
  if (!lock()) return std::nullopt;
  sweepDeadHolders();
  bool found = false;
  for (const EventSlot& s : table_->slots) {
    // The length is tested before nameMatches(), which would otherwise read past the longest
    // stored name; a name too long simply does not exist.
    if (s.inUse == 1 && name.size() <= kMaxNameBytes && nameMatches(s, name)) found = true;
  }
  unlock();
  return found;
}

void EventTable::close(EventRef ref) {
  const timespec now = deadlineAfter(0);
  // After a lock was found kept past the patience, a deadline of now shortens this wait to the 50
  // ms minimum. Without the lock the hold stays in the table.
  if (lockBy(lockKept_.load(std::memory_order_relaxed) ? &now : nullptr) != Locked::yes) return;
  if (valid(ref)) {
    for (EventHold& h : table_->holds) {
      if (h.pid != ::getpid() || h.slot != ref.slot || h.generation != ref.generation) continue;
      if (h.handles > 1) {
        h.handles -= 1;
      } else {
        h.pid = 0;
      }
      break;
    }
    if (!held(ref.slot)) table_->slots[ref.slot].inUse = 0;
  }
  unlock();
}

void EventTable::wakeWaiters() { wakeWord(table_).fetch_add(1, std::memory_order_release); }

bool EventTable::set(EventRef ref) {
  failureText.clear();
  if (!lock()) return false;
  const bool ok = valid(ref);
  if (ok) {
    table_->slots[ref.slot].signalled = 1;
    // Raised under the lock: a waiter that found nothing signalled read the old value before
    // unlocking, so its futex wait returns at once instead of missing this set.
    wakeWaiters();
  }
  unlock();
  // Woken after the unlock, so the sleepers do not run straight into a lock still held here. All
  // of them wake; for an auto-reset event the first to get the lock consumes it and the others
  // sleep on.
  if (ok) futexWakeAll(&table_->wakeSequence);
  if (!ok) failureText = "the event no longer exists in " + path_;
  return ok;
}

bool EventTable::reset(EventRef ref) {
  failureText.clear();
  if (!lock()) return false;
  const bool ok = valid(ref);
  if (ok) table_->slots[ref.slot].signalled = 0;
  unlock();
  if (!ok) failureText = "the event no longer exists in " + path_;
  return ok;
}

// -1 when none is signalled, -2 when a handle is stale.
int EventTable::findSignalled(std::span<const EventRef> refs) const {
  // All refs are checked before any state is read, so a stale second handle fails the wait even
  // when the first event is signalled.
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
  failureText.clear();
  if (refs.empty()) return WaitResult::failed;
  const timespec deadline = deadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
  const timespec* lockDeadline = timeoutMs < 0 ? nullptr : &deadline;
  // Empty when the lock was taken, else the result to return at once, without unlocking.
  auto relock = [&] {
    const Locked l = lockBy(lockDeadline);
    return l == Locked::yes                          ? std::optional<WaitResult>()
           : l == Locked::timedOut && timeoutMs >= 0 ? WaitResult::timeout
                                                     : WaitResult::failed;
  };
  if (const std::optional<WaitResult> early = relock()) return *early;
  for (;;) {
    const int found = findSignalled(refs);
    if (found == -2) break;
    if (found >= 0) {
      EventSlot& s = table_->slots[refs[static_cast<size_t>(found)].slot];
      // Cleared under the same lock that found it signalled, so one set of an auto-reset event
      // releases one waiter.
      if (s.manualReset == 0) s.signalled = 0;
      unlock();
      index = static_cast<size_t>(found);
      return WaitResult::signalled;
    }
    // Tested after the search, so a poll, or a wait that wakes at its deadline, still reports an
    // event that is signalled.
    if (timeoutMs >= 0 && (timeoutMs == 0 || passed(deadline))) {
      unlock();
      return WaitResult::timeout;
    }
    const uint32_t seen = wakeWord(table_).load(std::memory_order_acquire);
    unlock();
    // Returns on a wake, a changed word, a signal or the deadline. The result is not looked at,
    // since the loop checks the events and the time itself.
    futexWait(&table_->wakeSequence, seen, lockDeadline);
    if (const std::optional<WaitResult> early = relock()) return *early;
  }
  unlock();
  failureText = "an event waited for no longer exists in " + path_;
  return WaitResult::failed;
}

}  // namespace kolamo
