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

// Holds a claim taken as spare and gives it up when asked.
struct SpareHolder : SpareMemoryHolder {
  MemoryClaim claim;
  int asked = 0;
  void giveUpSpareMemory() override {
    ++asked;
    claim = MemoryClaim{};
  }
};

TEST(MemoryClaim, SpareMemoryIsGivenUpBeforeAnOrdinaryClaimIsRefused) {
  const uint64_t physical = physicalMemoryBytes();
  SpareHolder holder;
  {
    SpareMemoryScope spare;
    holder.claim = MemoryClaim::take(physical - 8 * kMiB);
  }
  ASSERT_TRUE(holder.claim.granted());
  registerSpareMemoryHolder(holder);
  EXPECT_TRUE(MemoryClaim::take(4 * kMiB).granted()) << "fits beside the spare claim";
  EXPECT_EQ(holder.asked, 0);
  {
    SpareMemoryScope spare;
    EXPECT_FALSE(MemoryClaim::take(16 * kMiB).granted()) << "spare claims give nothing up";
    EXPECT_FALSE(memoryWouldFit(16 * kMiB));
  }
  EXPECT_EQ(holder.asked, 0);
  EXPECT_TRUE(holder.claim.granted());
  const MemoryClaim ordinary = MemoryClaim::take(16 * kMiB);
  EXPECT_TRUE(ordinary.granted());
  EXPECT_EQ(holder.asked, 1);
  EXPECT_FALSE(holder.claim.granted());
  // Nothing spare is left: beyond the machine is still refused, after asking again.
  EXPECT_FALSE(MemoryClaim::take(physical).granted());
  EXPECT_EQ(holder.asked, 2);
  unregisterSpareMemoryHolder(holder);
  EXPECT_FALSE(memoryWouldFit(physical));
  EXPECT_EQ(holder.asked, 2) << "asked after unregistering";
}

TEST(MemoryClaim, TheWouldFitCheckAlsoGivesUpSpareMemory) {
  const uint64_t physical = physicalMemoryBytes();
  SpareHolder holder;
  {
    SpareMemoryScope spare;
    holder.claim = MemoryClaim::take(physical - 8 * kMiB);
  }
  registerSpareMemoryHolder(holder);
  EXPECT_TRUE(memoryWouldFit(4 * kMiB));
  EXPECT_EQ(holder.asked, 0);
  EXPECT_TRUE(memoryWouldFit(64 * kMiB));
  EXPECT_EQ(holder.asked, 1);
  unregisterSpareMemoryHolder(holder);
}

TEST(MemoryClaim, AScopeMeasuresTheMostItsClaimsHeldAtOnce) {
  MemoryClaim kept;
  uint64_t peak = 0;
  {
    SpareMemoryScope scope;
    kept = MemoryClaim::take(3 * kMiB);
    {
      const MemoryClaim a = MemoryClaim::take(5 * kMiB);
      const MemoryClaim b = MemoryClaim::take(2 * kMiB);
    }
    const MemoryClaim c = MemoryClaim::take(6 * kMiB);
    peak = scope.peakBytes();
  }
  EXPECT_EQ(peak, 10 * kMiB);  // 3 + 5 + 2; then 3 + 6
  // A claim of the scope given back after it ended counts in no later scope.
  SpareMemoryScope later;
  const MemoryClaim d = MemoryClaim::take(kMiB);
  kept = MemoryClaim{};
  const MemoryClaim e = MemoryClaim::take(kMiB);
  EXPECT_EQ(later.peakBytes(), 2 * kMiB);
}

}  // namespace
}  // namespace kolamo
