// The share of physical memory that the big buffers hold: a buffer the machine cannot hold beside
// the others is refused before it is allocated.
#include "platform/memory_claim.h"

#include <gtest/gtest.h>

#include "platform/buffer.h"

namespace kolamo {
namespace {

constexpr uint64_t kMiB = 1048576;

TEST(MemoryClaim, TheMachineSaysHowMuchMemoryItHas) {
  // Every machine this runs on has more than 64 MiB and less than 64 TiB.
  EXPECT_GT(physicalMemoryBytes(), 64 * kMiB);
  EXPECT_LT(physicalMemoryBytes(), 64 * kMiB * kMiB);
}

TEST(MemoryClaim, ABufferBeyondWhatIsLeftIsRefusedAndFitsAgainOnceMemoryIsGivenBack) {
  const uint64_t physical = physicalMemoryBytes();
  ASSERT_GT(physical, 64 * kMiB);
  EXPECT_FALSE(MemoryClaim::take(physical + 1).granted());
  EXPECT_FALSE(allocateBuffer(static_cast<size_t>(physical + 1)));
  {
    MemoryClaim most = MemoryClaim::take(physical - 2 * kMiB);
    ASSERT_TRUE(most.granted());
    EXPECT_FALSE(memoryWouldFit(4 * kMiB));
    EXPECT_FALSE(allocateBuffer(4 * kMiB)) << "refused beside what is held";
    EXPECT_TRUE(allocateBuffer(kMiB));
    // A claim moved on is held once and given back once.
    MemoryClaim moved = std::move(most);
    EXPECT_FALSE(most.granted());
    EXPECT_FALSE(allocateBuffer(4 * kMiB));
  }
  EXPECT_TRUE(memoryWouldFit(4 * kMiB));
  const Buffer b = allocateBuffer(4 * kMiB);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.size(), 4 * kMiB);
}

TEST(MemoryClaim, ARoundedBufferClaimsItsWholeCapacity) {
  const uint64_t physical = physicalMemoryBytes();
  MemoryClaim most = MemoryClaim::take(physical - kMiB + 1000);
  ASSERT_TRUE(most.granted());
  // 600 KiB is held as a whole MiB, which no longer fits; 100 KiB is not rounded.
  EXPECT_FALSE(allocateBuffer(600 * 1024));
  EXPECT_TRUE(allocateBuffer(100 * 1024));
}

}  // namespace
}  // namespace kolamo
