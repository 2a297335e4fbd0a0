// The process-wide linear congruential generator: every random choice draws from it, in order.
#pragma once

#include <cstdint>

namespace kolamo {

class Random {
 public:
  void seed(uint32_t s) { state_ = s; }
  int32_t next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
  }
  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 0;
};

}  // namespace kolamo
