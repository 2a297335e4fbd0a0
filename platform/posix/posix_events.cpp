// Named events on POSIX, held in the user's shared event table.
#include <vector>

#include "platform/posix/event_table.h"
#include "platform/posix/posix_platform.h"

namespace kolamo {
namespace {

// Ties a reference into the event table to a share in that table, so the table lives at least as
// long as any event made from it. The set and reset calls go straight to the table; the object
// keeps no state of its own.
class PosixNamedEvent : public NamedEvent {
 public:
  PosixNamedEvent(std::shared_ptr<EventTable> table, EventRef ref)
      : table_(std::move(table)), ref_(ref) {}
  // Runs before the members are destroyed, so the table still exists when the reference is given
  // back.
  ~PosixNamedEvent() override { table_->close(ref_); }

  bool set() override { return table_->set(ref_); }
  bool reset() override { return table_->reset(ref_); }

  EventTable& table() const { return *table_; }
  EventRef ref() const { return ref_; }

 private:
  std::shared_ptr<EventTable> table_;
  EventRef ref_;
};

}  // namespace

std::unique_ptr<NamedEvent> PosixPlatform::createEvent(std::string_view name, bool manualReset,
                                                       bool initialState) {
  std::shared_ptr<EventTable> table = EventTable::shared();
  if (!table) return nullptr;
  const std::optional<EventRef> ref = table->open(name, manualReset, initialState);
  // Null stands for both failures, no table and a refused open; no event object exists then, so
  // nothing is closed.
  if (!ref) return nullptr;
  return std::make_unique<PosixNamedEvent>(std::move(table), *ref);
}

void PosixPlatform::limitEventWaits(int32_t ms) { EventTable::limitLockWaits(ms); }

std::optional<bool> PosixPlatform::eventExists(std::string_view name) {
  std::shared_ptr<EventTable> table = EventTable::shared();
  // Without a table the answer is unknown, which callers can tell from a plain false.
  if (!table) return std::nullopt;
  return table->exists(name);
}

Text PosixPlatform::eventFailure() { return textFromOsBytes(EventTable::lastFailure()); }

WaitResult PosixPlatform::waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                                     size_t& index) {
  std::vector<EventRef> refs;
  const PosixNamedEvent* first = nullptr;
  for (NamedEvent* e : events) {
    // The cast gives null for a null pointer and for an event of another implementation; either
    // one fails the whole wait before it starts.
    const auto* event = dynamic_cast<const PosixNamedEvent*>(e);
    if (event == nullptr) return WaitResult::failed;
    if (first == nullptr) first = event;
    refs.push_back(event->ref());
  }
  // An empty list has no event to take the table from.
  if (first == nullptr) return WaitResult::failed;
  // There is one table per process, so every event of this platform shares the first's.
  return first->table().waitForAny(refs, timeoutMs, index);
}

}  // namespace kolamo
