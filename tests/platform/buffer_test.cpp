// The one allocation of the program's buffers, and the one place where a refused allocation of a
// standard container becomes false.
#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

namespace kolamo {
namespace {

// The zero fill is the default; only BufferStart::unwritten gives it up. Both kinds must report
// exactly the size asked for.
TEST(Buffer, ZeroedUnlessAskedToStartUnwritten) {
  const Buffer zeroed = allocateBuffer(1000);
  ASSERT_TRUE(zeroed);
  EXPECT_EQ(zeroed.size(), 1000u);
  EXPECT_TRUE(std::all_of(zeroed.begin(), zeroed.end(), [](uint8_t b) { return b == 0; }));
  const Buffer unwritten = allocateBuffer(1000, BufferStart::unwritten);
  ASSERT_TRUE(unwritten);
  EXPECT_EQ(unwritten.size(), 1000u);
  // Nothing to say about the bytes: the sanitizer build finds a reader that relies on them.
}

TEST(Buffer, BlocksOfAHugePageAndMoreStartOnAHugePage) {
  // A photo's file bytes are a few MiB: they start on a huge page as the pictures do.
  for (const size_t bytes : {size_t{2} << 20, size_t{3'000'000}, size_t{6'000'000}}) {
    for (const BufferStart start : {BufferStart::zeroed, BufferStart::unwritten}) {
      SCOPED_TRACE(bytes);
      Buffer b = allocateBuffer(bytes, start);
      ASSERT_TRUE(b);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % (uintptr_t{2} << 20), 0u);
      std::iota(b.begin(), b.end(), uint8_t{0});
      EXPECT_EQ(b[bytes - 1], static_cast<uint8_t>(bytes - 1));
    }
  }
}

TEST(Buffer, AnEmptyBufferStillHoldsABlock) {
  const Buffer none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.empty());
  // The truth value tells whether a block is held, not whether it has bytes. That keeps a granted
  // request for nothing apart from a refused one.
  const Buffer zero = allocateBuffer(0);
  EXPECT_TRUE(zero) << "a zero-byte request is granted";
  EXPECT_TRUE(zero.empty());
}

TEST(Buffer, ShrinkKeepsTheFirstBytesAndNeverGrows) {
  Buffer b = allocateBuffer(10, BufferStart::unwritten);
  std::iota(b.begin(), b.end(), uint8_t{1});
  const uint8_t* block = b.data();
  b.shrink(4);
  EXPECT_EQ(b.size(), 4u);
  // Shrinking happens in place: pointers into the kept bytes stay valid.
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
  b.shrink(8);
  EXPECT_EQ(b.size(), 4u);
}

TEST(Buffer, MovingHandsTheBlockOverAndResetGivesItBack) {
  Buffer a = allocateBuffer(16);
  const uint8_t* block = a.data();
  Buffer b = std::move(a);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.size(), 16u);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
  b.reset();
  EXPECT_FALSE(b);
  EXPECT_TRUE(b.empty());
}

TEST(Buffer, SizesNoMachineHoldsAreRefused) {
  EXPECT_FALSE(allocateBuffer(SIZE_MAX));
  EXPECT_FALSE(allocateBuffer(SIZE_MAX / 2, BufferStart::unwritten));
  // A quarter of SIZE_MAX elements of eight bytes each comes to about twice SIZE_MAX, more than
  // size_t can express.
  EXPECT_FALSE(allocateBufferOf<uint64_t>(SIZE_MAX / 4)) << "the byte count would overflow";
}

TEST(Buffer, TypedBuffersCountElementsAndStartAsZeroBytes) {
  struct Pair {
    int32_t a = -1;
    int32_t b = -1;
  };
  BufferOf<Pair> pairs = allocateBufferOf<Pair>(5);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs.size(), 5u);
  // The default member initialisers would give -1. Reading 0 shows that elements start as zero
  // bytes and not as default-constructed objects.
  EXPECT_EQ(pairs[4].a, 0);
  pairs[4].b = 9;
  EXPECT_EQ(pairs.data()[4].b, 9);
}

// Hands out blocks up to a limit and refuses larger ones the way operator new does.
template <typename T>
struct LimitedAllocator {
  using value_type = T;
  static constexpr size_t kMostElements = 1000;

  LimitedAllocator() = default;
  // Containers may rebind an allocator to another element type, which needs this conversion. There
  // is no state to carry over.
  template <typename U>
  LimitedAllocator(const LimitedAllocator<U>&) {}

  T* allocate(size_t n) {
    // The limit holds for one request, not for the sum. A vector that doubles asks for 1024
    // elements after 512 and is refused there, well before 2000 pushes.
    if (n > kMostElements) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }

  // Without state, a block from one instance can be released through another, which is what
  // equality promises to the container.
  friend bool operator==(const LimitedAllocator&, const LimitedAllocator&) { return true; }
};

using LimitedBytes = std::vector<uint8_t, LimitedAllocator<uint8_t>>;

TEST(ContainerAllocation, AStepThatRunsOutOfMemoryPartWayIsReportedAsFailed) {
  LimitedBytes bytes;
  bool reachedTheEnd = false;
  EXPECT_FALSE(allocationSucceeded([&] {
    for (int i = 0; i < 2000; ++i) bytes.push_back(uint8_t(i));
    reachedTheEnd = true;
  }));
  EXPECT_FALSE(reachedTheEnd);
  // The vector stays usable after the refused growth: ten elements are far below the limit.
  EXPECT_TRUE(allocationSucceeded([&] { bytes.assign(10, 0); }));
  EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
}  // namespace kolamo
