// What the big buffers of this process (canvas, fill buffer, composite, scaled copies) hold
// together, measured against the machine's physical memory. Linux grants an allocation of any
// size and kills the process only when its pages are touched, so a buffer the machine cannot hold
// is refused here, before it is allocated.
#pragma once

#include <cstdint>

namespace kolamo {

// The machine's physical memory in bytes; 0 when the system does not say (then nothing is
// refused here). Defined by the backend.
uint64_t physicalMemoryBytes();

// True when `bytes` more would still fit in physical memory beside what the buffers hold now.
bool memoryWouldFit(uint64_t bytes);

// A share of the machine's memory held by one buffer: taken when granted, given back when the
// claim goes (or is moved over).
class MemoryClaim {
 public:
  MemoryClaim() = default;
  // Empty (granted() false) when `bytes` would not fit.
  static MemoryClaim take(uint64_t bytes);
  ~MemoryClaim() { release(); }
  MemoryClaim(MemoryClaim&& other) noexcept : bytes_(other.bytes_), granted_(other.granted_) {
    other.bytes_ = 0;
    other.granted_ = false;
  }
  MemoryClaim& operator=(MemoryClaim&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      granted_ = other.granted_;
      other.bytes_ = 0;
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
  bool granted_ = false;
};

}  // namespace kolamo
