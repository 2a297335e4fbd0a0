/*
 * Plays the platform from plain fields that a test fills in beforehand and reads back afterwards.
 * The small event, desktop and listing objects handed out keep references into the FakePlatform,
 * so it must outlive them. Folders not listed in virtualFolders are passed on to disk_. Waiting
 * does not sleep: waitForAny() runs the test's hooks, which can signal events, and then answers at
 * once.
 */
#include "support/fake_platform.h"

namespace kolamo {
namespace {

// A handle that holds just a name; the state lives in eventStates. Two handles of one name
// therefore share it, and a test can still read it after the handles are gone.
class FakeEvent : public NamedEvent {
 public:
  FakeEvent(FakePlatform& p, std::string name) : platform_(p), name_(std::move(name)) {}
  bool set() override {
    auto& e = platform_.eventStates[name_];
    e.signalled = true;
    ++e.sets;
    // Keeps the output flushed by now, so a test can tell what was out before the event was set:
    // with "abc" written and 2 bytes flushed, this is "ab".
    e.flushedAtLastSet = platform_.out.substr(0, platform_.flushedBytes);
    return true;
  }
  bool reset() override {
    platform_.eventStates[name_].signalled = false;
    return true;
  }
  const std::string& name() const { return name_; }

 private:
  FakePlatform& platform_;
  std::string name_;
};

class FakeActiveDesktop : public ActiveDesktop {
 public:
  explicit FakeActiveDesktop(FakePlatform& p) : p_(p) {}
  int itemCount() override { return static_cast<int>(p_.desktopItems.size()); }
  bool item(int index, Item& out) override {
    if (index < 0 || index >= itemCount()) return false;
    out = p_.desktopItems[static_cast<size_t>(index)];
    return true;
  }
  void markItemDirty(int index) override { p_.dirtyItems.push_back(index); }
  void applyAll() override { ++p_.applyCount; }

 private:
  FakePlatform& p_;
};

// Walks the test's own vector without copying it, so that folder's entry must stay in
// virtualFolders while the listing is open.
class VirtualListing : public DirectoryListing {
 public:
  explicit VirtualListing(const std::vector<DirectoryEntry>& entries) : entries_(entries) {}
  ListStep next(DirectoryEntry& entry) override {
    if (next_ >= entries_.size()) return ListStep::end;
    entry = entries_[next_++];
    return ListStep::entry;
  }

 private:
  const std::vector<DirectoryEntry>& entries_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<DirectoryListing> FakePlatform::listDirectory(TextView folder) {
  const auto it = virtualFolders.find(Text(folder));
  if (it == virtualFolders.end()) return disk_.listDirectory(folder);
  return std::make_unique<VirtualListing>(it->second);
}

bool FakePlatform::folderIdentity(TextView folder, FileIdentity& identity) {
  if (virtualFolders.count(Text(folder)) == 0) return disk_.folderIdentity(folder, identity);
  // A virtual folder has no identity to give, so the caller gets false and identity is left
  // untouched.
  return false;
}

bool FakePlatform::enumerateMonitors(const std::function<bool(const MonitorRect&)>& visit) {
  if (monitorEnumerationFails) return false;
  for (const MonitorRect& r : monitorRects) {
    // A visitor that stops early is no failure: the result is still true.
    if (!visit(r)) break;
  }
  return true;
}

bool FakePlatform::paintWindow(int64_t window, int32_t x, int32_t y, int32_t w, int32_t h,
                               const uint8_t* rgb) {
  if (window <= 0) return false;
  // The pixels are copied, w * h * 3 bytes without row padding, so the record outlives the
  // caller's buffer.
  paints.push_back({window, x, y, w, h, std::vector<uint8_t>(rgb, rgb + size_t(w) * h * 3)});
  return true;
}

std::unique_ptr<ActiveDesktop> FakePlatform::openActiveDesktop() {
  if (!hasActiveDesktop) return nullptr;
  return std::make_unique<FakeActiveDesktop>(*this);
}

bool FakePlatform::measureText(TextView text, int32_t& width, int32_t& height) {
  width = glyphWidth * static_cast<int32_t>(text.size());
  height = glyphHeight;
  return true;
}

// Draws each character as a hollow box, whatever the character: with 4 x 3 glyphs the rows are
// 1111, 1001, 1111, and the third character starts at column 8.
bool FakePlatform::renderText(TextView text, int32_t width, int32_t height, TextMask& mask) {
  mask.width = width;
  mask.height = height;
  mask.bits.assign(size_t(width) * height, 0);
  for (size_t c = 0; c < text.size(); ++c) {
    for (int32_t gy = 0; gy < glyphHeight && gy < height; ++gy) {
      for (int32_t gx = 0; gx < glyphWidth; ++gx) {
        const int32_t x = static_cast<int32_t>(c) * glyphWidth + gx;
        // Without this cut, a column past the width would land in the next row of the mask.
        if (x >= width) continue;
        const bool frame = gx == 0 || gy == 0 || gx == glyphWidth - 1 || gy == glyphHeight - 1;
        if (frame) mask.bits[size_t(gy) * width + x] = 1;
      }
    }
  }
  return true;
}

std::unique_ptr<NamedEvent> FakePlatform::createEvent(std::string_view name, bool manualReset,
                                                      bool initialState) {
  if (eventCreationFails) return nullptr;
  // Creating a name again resets its mode and signal but keeps its count of sets.
  auto& e = eventStates[std::string(name)];
  e.manualReset = manualReset;
  e.signalled = initialState;
  return std::make_unique<FakeEvent>(*this, std::string(name));
}

std::optional<bool> FakePlatform::eventExists(std::string_view name) {
  return eventStates.count(std::string(name)) != 0;
}

Text FakePlatform::eventFailure() { return eventFailureText; }

// Signals by name without needing a handle. It counts as a set but leaves flushedAtLastSet alone.
void FakePlatform::signal(const std::string& name) {
  auto& e = eventStates[name];
  e.signalled = true;
  ++e.sets;
}

// Looks at the events at most twice. If none is signalled and the timeout is not 0, onIdleWait
// runs once and the second look sees what it changed.
WaitResult FakePlatform::waitForAny(std::span<NamedEvent* const> events, int32_t timeoutMs,
                                    size_t& index) {
  if (timeoutMs == 0 && onPoll) onPoll(*this);
  if (eventWaitFails) return WaitResult::failed;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < events.size(); ++i) {
      // Events are tried in order, so a signalled one ahead of a null entry still wins.
      if (events[i] == nullptr) return WaitResult::failed;
      auto& e = eventStates[static_cast<FakeEvent*>(events[i])->name()];
      if (e.signalled) {
        // An auto-reset event is used up by the wait it ends; a manual one stays signalled until
        // reset.
        if (!e.manualReset) e.signalled = false;
        index = i;
        return WaitResult::signalled;
      }
    }
    if (timeoutMs == 0) return WaitResult::timeout;
    if (round == 0 && onIdleWait) {
      onIdleWait(*this);
    } else {
      break;
    }
  }
  // A wait without limit that the hook did not end would hang for good, so it reports failure; a
  // limited one reports a timeout without spending the time.
  return timeoutMs < 0 ? WaitResult::failed : WaitResult::timeout;
}

}  // namespace kolamo
