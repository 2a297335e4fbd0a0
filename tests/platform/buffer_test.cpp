// Growing a standard container without exceptions: a refused allocation becomes false and leaves
// the container as it was.
#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace kolamo {
namespace {

// Hands out blocks up to a limit and refuses larger ones the way operator new does.
template <typename T>
struct LimitedAllocator {
  using value_type = T;
  static constexpr size_t kMostElements = 1000;

  LimitedAllocator() = default;
  template <typename U>
  LimitedAllocator(const LimitedAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > kMostElements) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }

  friend bool operator==(const LimitedAllocator&, const LimitedAllocator&) { return true; }
};

using LimitedBytes = std::vector<uint8_t, LimitedAllocator<uint8_t>>;

TEST(ContainerAllocation, AResizeWithinReachSucceeds) {
  LimitedBytes bytes;
  EXPECT_TRUE(tryResize(bytes, 1000));
  EXPECT_EQ(bytes.size(), 1000u);
}

TEST(ContainerAllocation, ARefusedResizeIsFalseAndKeepsTheContents) {
  LimitedBytes bytes{1, 2, 3};
  EXPECT_FALSE(tryResize(bytes, 1001));
  EXPECT_EQ(bytes, (LimitedBytes{1, 2, 3}));
}

TEST(ContainerAllocation, AnAssignFillsWithTheValueOrIsRefused) {
  LimitedBytes bytes;
  ASSERT_TRUE(tryAssign(bytes, 4, uint8_t{7}));
  EXPECT_EQ(bytes, (LimitedBytes{7, 7, 7, 7}));
  EXPECT_FALSE(tryAssign(bytes, 5000, uint8_t{0}));
  EXPECT_EQ(bytes, (LimitedBytes{7, 7, 7, 7}));
}

TEST(ContainerAllocation, AStepThatRunsOutOfMemoryPartWayIsReportedAsFailed) {
  LimitedBytes bytes;
  bool reachedTheEnd = false;
  EXPECT_FALSE(allocationSucceeded([&] {
    for (int i = 0; i < 2000; ++i) bytes.push_back(uint8_t(i));
    reachedTheEnd = true;
  }));
  EXPECT_FALSE(reachedTheEnd);
  EXPECT_TRUE(allocationSucceeded([&] { bytes.assign(10, 0); }));
  EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
}  // namespace kolamo
