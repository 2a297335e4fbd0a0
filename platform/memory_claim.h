// What the big buffers of this process (canvas, fill buffer, composite, scaled copies) hold
// together, measured against the machine's physical memory. Linux grants an allocation of any
// size and kills the process only when its pages are touched, so a buffer the machine cannot hold
// is refused here, before it is allocated.
//
// Work done ahead of need (pictures decoded before the loop asks for them) takes only spare
// memory: its claims are made inside a SpareMemoryScope, and whatever holds them registers as a
// SpareMemoryHolder. Before an ordinary claim is refused, every holder gives its memory up and
// the claim is tried again, so the ordinary work of the process is refused only where it would
// be refused with nothing done ahead.
#pragma once

#include <cstdint>

namespace kolamo {

// The machine's physical memory in bytes; 0 when the system does not say (then nothing is
// refused here). Defined by the backend.
uint64_t physicalMemoryBytes();

// True when `bytes` more would still fit in physical memory beside what the buffers hold now
// (after spare memory is given up, outside a SpareMemoryScope).
bool memoryWouldFit(uint64_t bytes);

// Claims taken on this thread while a scope lives are spare: when they do not fit they are
// refused at once, and nothing is given up for them. The scope also measures the most its own
// claims held at once (those given back on this thread while it lives count off again). Scopes
// do not nest.
class SpareMemoryScope {
 public:
  SpareMemoryScope();
  ~SpareMemoryScope();
  SpareMemoryScope(const SpareMemoryScope&) = delete;
  SpareMemoryScope& operator=(const SpareMemoryScope&) = delete;

  uint64_t peakBytes() const { return peak_; }

  // For the claims: the scope of this thread, null outside one.
  static SpareMemoryScope* current();
  uint64_t id() const { return id_; }
  void taken(uint64_t bytes);
  void givenBack(uint64_t bytes);

 private:
  uint64_t id_;
  uint64_t held_ = 0;
  uint64_t peak_ = 0;
};

// What holds memory claimed as spare. giveUpSpareMemory runs on the thread whose ordinary claim
// would be refused, and returns once the spare memory is given back; the work that holds it must
// not itself wait for ordinary claims of other threads.
class SpareMemoryHolder {
 public:
  virtual void giveUpSpareMemory() = 0;

 protected:
  ~SpareMemoryHolder() = default;
};

// A holder is asked while it is registered; unregistering waits for a request under way.
void registerSpareMemoryHolder(SpareMemoryHolder& holder);
void unregisterSpareMemoryHolder(SpareMemoryHolder& holder);

// A share of the machine's memory held by one buffer: taken when granted, given back when the
// claim goes (or is moved over).
class MemoryClaim {
 public:
  MemoryClaim() = default;
  // Empty (granted() false) when `bytes` would not fit.
  static MemoryClaim take(uint64_t bytes);
  ~MemoryClaim() { release(); }
  MemoryClaim(MemoryClaim&& other) noexcept
      : bytes_(other.bytes_), scope_(other.scope_), granted_(other.granted_) {
    other.bytes_ = 0;
    other.scope_ = 0;
    other.granted_ = false;
  }
  MemoryClaim& operator=(MemoryClaim&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      scope_ = other.scope_;
      granted_ = other.granted_;
      other.bytes_ = 0;
      other.scope_ = 0;
      other.granted_ = false;
    }
    return *this;
  }
  MemoryClaim(const MemoryClaim&) = delete;
  MemoryClaim& operator=(const MemoryClaim&) = delete;

  bool granted() const { return granted_; }

 private:
  void release();
  uint64_t bytes_ = 0;
  uint64_t scope_ = 0;  // the SpareMemoryScope it was taken in, 0 for none
  bool granted_ = false;
};

}  // namespace kolamo
