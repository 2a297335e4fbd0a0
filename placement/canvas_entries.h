// What the copy search's two indexes of the canvas (CanvasIndex, RunIndex) share: positions
// chained by bucket, the canvas they describe, and the switch that turns an index off for its
// lifetime once its memory could not be had. Each index says how it hashes, builds and adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "layout/canvas.h"
#include "platform/buffer.h"

namespace kolamo {

// `Entry` has a `uint32_t next`, which add() links to the entry added to its bucket before it.
template <typename Entry>
class CanvasEntries {
 public:
  void invalidate() { built_ = false; }

  // True when the entries describe `canvas`, built by build() first when they do not (build
  // begins with reset); false when the canvas is too large for 32-bit positions or the memory
  // could not be had (the entries then stay off for their lifetime).
  template <typename Build>
  bool prepare(const Canvas& canvas, Build&& build) {
    if (unavailable_ || !canvas.exists()) return false;
    if (static_cast<uint64_t>(canvas.width) * static_cast<uint64_t>(canvas.height) >
        kMaxIndexedPixels) {
      return false;
    }
    if (built_ && describes(canvas)) return true;
    // An index only speeds the search up: without memory for it the search compares directly.
    if (!allocationSucceeded([&] {
          build();
          built_ = true;
        })) {
      drop();
      return false;
    }
    return true;
  }

  // After a change of `canvas`, add() adds the entries the change asks for. Entries of another
  // canvas are forgotten instead, and a failed add() switches the entries off, as one would be
  // missing. Stale entries pile up where the canvas is drawn over again: once they outnumber
  // twice `live` and `slack` more, the next prepare builds afresh.
  template <typename Add>
  void update(const Canvas& canvas, size_t live, size_t slack, Add&& add) {
    if (!built_) return;
    if (!describes(canvas)) {
      built_ = false;
      return;
    }
    if (!allocationSucceeded(std::forward<Add>(add))) {
      drop();
      return;
    }
    if (entries_.size() > 2 * live + slack) built_ = false;
  }

  // Starts a build for `canvas`: no entries, and buckets for about `positions` of them (a power
  // of two from 2^10 to 2^22).
  void reset(const Canvas& canvas, size_t positions) {
    canvasData_ = canvas.pixels.data();
    width_ = canvas.width;
    height_ = canvas.height;
    entries_.clear();
    bucketBits_ = kMinBucketBits;
    while (bucketBits_ < kMaxBucketBits && (size_t{1} << bucketBits_) < positions) ++bucketBits_;
    buckets_.assign(size_t{1} << bucketBits_, Bucket{});
  }

  // The bucket of a 64-bit hash: its top bits.
  size_t bucketOf(uint64_t hash) const { return static_cast<size_t>(hash >> (64 - bucketBits_)); }
  uint32_t count(size_t bucket) const { return buckets_[bucket].count; }
  void add(size_t bucket, Entry entry) {
    Bucket& b = buckets_[bucket];
    entry.next = b.head;
    entries_.push_back(entry);
    b.head = static_cast<uint32_t>(entries_.size() - 1);
    ++b.count;
  }
  // Calls visit(entry) for the entries of the bucket, the latest first.
  template <typename Visit>
  void forEach(size_t bucket, Visit&& visit) const {
    for (uint32_t e = buckets_[bucket].head; e != kNone; e = entries_[e].next) visit(entries_[e]);
  }

  size_t size() const { return entries_.size(); }
  int32_t width() const { return width_; }  // of the canvas described

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr int kMinBucketBits = 10;
  static constexpr int kMaxBucketBits = 22;
  static constexpr uint64_t kMaxIndexedPixels = 0xFFFFFFFFull;  // positions are 32-bit
  struct Bucket {
    uint32_t head = kNone;
    uint32_t count = 0;
  };

  bool describes(const Canvas& canvas) const {
    return canvasData_ == canvas.pixels.data() && width_ == static_cast<int32_t>(canvas.width) &&
           height_ == static_cast<int32_t>(canvas.height);
  }
  void drop() {
    built_ = false;
    unavailable_ = true;
    buckets_ = {};
    entries_ = {};
  }

  bool built_ = false;
  bool unavailable_ = false;
  const uint8_t* canvasData_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int bucketBits_ = 0;
  std::vector<Bucket> buckets_;
  std::vector<Entry> entries_;
};

}  // namespace kolamo
