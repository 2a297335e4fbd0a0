#include "placement/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/worker_pool.h"

namespace kolamo {
namespace {

using Pixels = std::vector<uint8_t>;

Pixels resample(const Pixels& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  Pixels out(static_cast<size_t>(dw) * dh * 3, 0xAB);
  resampleBSpline(src.data(), sw, sh, out.data(), dw, dh);
  return out;
}

Pixels randomPicture(int32_t w, int32_t h, uint32_t seed, int lo = 0, int hi = 255) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> value(lo, hi);
  Pixels p(static_cast<size_t>(w) * h * 3);
  for (auto& v : p) v = static_cast<uint8_t>(value(gen));
  return p;
}

// The filter written out directly in double precision: each output sample is the normalised
// sum over every source tap within the support, mirrored at the edges.
double kernel(double t) {
  t = std::fabs(t);
  if (t < 1) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
  if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6.0;
  return 0;
}

int32_t reflect(int64_t j, int32_t n) {
  while (j < 0 || j >= n) j = j < 0 ? -1 - j : 2 * int64_t{n} - 1 - j;
  return static_cast<int32_t>(j);
}

std::vector<std::vector<std::pair<int32_t, double>>> referenceTaps(int32_t src, int32_t dst) {
  const double ratio = double(src) / dst, widen = std::max(1.0, ratio);
  std::vector<std::vector<std::pair<int32_t, double>>> all(dst);
  for (int32_t i = 0; i < dst; ++i) {
    const double c = i * ratio;
    double total = 0;
    for (int64_t j = int64_t(std::floor(c - 2 * widen)); j <= int64_t(std::ceil(c + 2 * widen));
         ++j) {
      const double w = kernel((double(j) - c) / widen);
      if (w > 0) all[i].push_back({reflect(j, src), w});
      total += w;
    }
    for (auto& tap : all[i]) tap.second /= total;
  }
  return all;
}

Pixels referenceResample(const Pixels& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  const auto across = referenceTaps(sw, dw), down = referenceTaps(sh, dh);
  std::vector<double> mid(static_cast<size_t>(sh) * dw * 3, 0.0);
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      for (const auto& [j, w] : across[x])
        for (int c = 0; c < 3; ++c)
          mid[(size_t(y) * dw + x) * 3 + c] += w * src[(size_t(y) * sw + j) * 3 + c];
  Pixels out(static_cast<size_t>(dw) * dh * 3);
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (const auto& [j, w] : down[y]) v += w * mid[(size_t(j) * dw + x) * 3 + c];
        out[(size_t(y) * dw + x) * 3 + c] = uint8_t(std::clamp(std::lround(v), 0l, 255l));
      }
  return out;
}

struct Sizes {
  int32_t sw, sh, dw, dh;
};

// Enlarging, shrinking, mixed, to and from one pixel, and strong reductions whose support is
// wider than the picture.
const Sizes kSizeCases[] = {
    {7, 5, 1, 1},     {7, 5, 3, 3},     {7, 5, 20, 13},  {7, 5, 100, 1}, {1, 1, 9, 4},
    {64, 48, 23, 17}, {40, 30, 41, 29}, {3, 200, 11, 7}, {300, 2, 4, 5}, {2, 2, 2, 2},
};

TEST(ResampleBSpline, ConstantPictureStaysConstantAtEveryScale) {
  for (const Sizes& s : kSizeCases) {
    Pixels src(static_cast<size_t>(s.sw) * s.sh * 3);
    for (size_t i = 0; i < src.size(); i += 3) src[i] = 255, src[i + 1] = 0, src[i + 2] = 93;
    const Pixels out = resample(src, s.sw, s.sh, s.dw, s.dh);
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_EQ(out[i], 255) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " at " << i;
      ASSERT_EQ(out[i + 1], 0);
      ASSERT_EQ(out[i + 2], 93);
    }
  }
}

TEST(ResampleBSpline, OutputStaysWithinTheInputRange) {
  for (const Sizes& s : kSizeCases) {
    const Pixels src = randomPicture(s.sw, s.sh, 7, 40, 200);
    const Pixels out = resample(src, s.sw, s.sh, s.dw, s.dh);
    const auto [lo, hi] = std::minmax_element(src.begin(), src.end());
    for (const uint8_t v : out) {
      ASSERT_GE(v, *lo) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
      ASSERT_LE(v, *hi) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    }
  }
}

TEST(ResampleBSpline, WeightsAreNonNegativeInsideThePictureAndSumToOne) {
  const std::pair<int32_t, int32_t> cases[] = {{1, 1},    {1, 7},       {4, 8}, {8, 4},   {1000, 3},
                                               {3, 1000}, {4000, 1920}, {5, 5}, {1920, 1}};
  for (const auto& [src, dst] : cases) {
    const ResampleTaps taps = bsplineTaps(src, dst);
    ASSERT_EQ(taps.first.size(), static_cast<size_t>(dst));
    for (int32_t i = 0; i < dst; ++i) {
      ASSERT_GE(taps.first[i], 0);
      ASSERT_LE(taps.first[i] + taps.count[i], src);
      double sum = 0;
      for (int32_t k = 0; k < taps.count[i]; ++k) {
        const float w = taps.weights[taps.offset[i] + k];
        ASSERT_GE(w, 0.0f);
        sum += w;
      }
      ASSERT_NEAR(sum, 1.0, 1e-6) << src << " -> " << dst << " sample " << i;
    }
  }
  EXPECT_TRUE(bsplineTaps(0, 5).first.empty());
}

// Enlarging 4 samples to 8 (factor 1): sample 0 sits on source 0 with taps 1/6, 2/3, 1/6 of
// which the one left of the edge is mirrored onto source 0; sample 1 sits on 0.5 with
// 1/48, 23/48, 23/48, 1/48, again mirroring the first; sample 2 sits on source 1.
TEST(ResampleBSpline, EnlargingByTwoMatchesTheHandComputedWeights) {
  const Pixels src = {0, 144, 7, 48, 96, 7, 96, 48, 7, 144, 0, 7};
  const Pixels out = resample(src, 4, 1, 8, 1);
  // red: 0,48,96,144  green: 144,96,48,0
  EXPECT_EQ(out[0], 8);    // 5/6 * 0 + 1/6 * 48
  EXPECT_EQ(out[3], 25);   // 24/48 * 0 + 23/48 * 48 + 1/48 * 96
  EXPECT_EQ(out[6], 48);   // 1/6 * 0 + 2/3 * 48 + 1/6 * 96
  EXPECT_EQ(out[1], 136);  // 5/6 * 144 + 1/6 * 96
  EXPECT_EQ(out[4], 119);  // 24/48 * 144 + 23/48 * 96 + 1/48 * 48
  for (size_t i = 2; i < out.size(); i += 3) EXPECT_EQ(out[i], 7);
}

// Shrinking 8 samples to 4 widens the kernel by 2: sample 0 weighs sources -3..3 by
// 1, 8, 23, 32, 23, 8, 1 (/96), the left three mirrored onto 0..2, so source 0 gets 55/96;
// sample 1 (centre 2) mirrors only source -1, so source 0 gets 8/96 + 1/96.
TEST(ResampleBSpline, ShrinkingWidensTheKernelAndMirrorsTheEdge) {
  Pixels src(8 * 3, 0);
  src[0] = 96;
  src[1] = 192;
  const Pixels out = resample(src, 8, 1, 4, 1);
  EXPECT_EQ(out[0], 55);
  EXPECT_EQ(out[1], 110);
  EXPECT_EQ(out[3], 9);
  EXPECT_EQ(out[4], 18);
  EXPECT_EQ(out[6], 0);
}

TEST(ResampleBSpline, MatchesTheDoublePrecisionFilterWithinRounding) {
  const Sizes cases[] = {{97, 61, 40, 25}, {31, 17, 90, 53},   {50, 50, 49, 51},
                         {200, 9, 13, 30}, {400, 300, 29, 21}, {5, 3, 61, 2}};
  for (const Sizes& s : cases) {
    const Pixels src = randomPicture(s.sw, s.sh, 11);
    const Pixels ours = resample(src, s.sw, s.sh, s.dw, s.dh);
    const Pixels exact = referenceResample(src, s.sw, s.sh, s.dw, s.dh);
    size_t equal = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_LE(std::abs(int(ours[i]) - int(exact[i])), 1) << "sample " << i;
      equal += ours[i] == exact[i];
    }
    // A difference of one only where the exact value lies within float error of a half.
    EXPECT_GE(equal * 1000, ours.size() * 999) << s.sw << "x" << s.sh;
  }
}

TEST(ResampleBSpline, NoHalfPixelShiftKeepsTheFirstSampleOnTheFirstPixel) {
  // A single bright pixel at the top-left corner: enlarging puts the peak of the output there
  // too, not half a source pixel to the right.
  Pixels src(5 * 5 * 3, 0);
  src[0] = src[1] = src[2] = 240;
  const Pixels out = resample(src, 5, 5, 15, 15);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), out[0]);
  EXPECT_GT(out[0], out[3]);
}

// Bands of rows on several threads give the bytes of the one-thread loop, whether the band
// edges fall on enlarged, reduced or odd sizes.
TEST(Resample, BandsOnSeveralThreadsGiveTheSameBytes) {
  WorkerPool pool;
  pool.start(5);
  ASSERT_EQ(pool.threads(), 5);
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  for (const Case c : {Case{1200, 900, 500, 333}, Case{300, 200, 1500, 1001},
                       Case{1025, 1023, 1024, 1025}, Case{2000, 700, 7, 3}}) {
    const Pixels src = randomPicture(c.sw, c.sh, uint32_t(c.sw + c.dh));
    Pixels banded(static_cast<size_t>(c.dw) * c.dh * 3, 0xAB);
    resampleBSpline(src.data(), c.sw, c.sh, banded.data(), c.dw, c.dh, &pool);
    EXPECT_EQ(banded, resample(src, c.sw, c.sh, c.dw, c.dh))
        << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

// Rows handed out from a whole picture in the order asked, each call counted and checked.
class PictureRows : public RowSource {
 public:
  PictureRows(const Pixels& p, int32_t w, int32_t h, int32_t failAt = -1)
      : pixels_(p), rowBytes_(size_t(w) * 3), height_(h), failAt_(failAt) {}
  bool readRows(uint8_t* const* rows, int32_t count) override {
    if (count < 1 || next_ + count > height_) overrun_ = true;
    if (failAt_ >= 0 && next_ + count > failAt_) return false;
    for (int32_t i = 0; i < count && next_ < height_; ++i, ++next_) {
      std::copy_n(pixels_.begin() + std::ptrdiff_t(size_t(next_) * rowBytes_), rowBytes_, rows[i]);
    }
    return true;
  }
  int32_t rowsRead() const { return next_; }
  bool overrun() const { return overrun_; }

 private:
  const Pixels& pixels_;
  size_t rowBytes_;
  int32_t height_;
  int32_t failAt_;
  int32_t next_ = 0;
  bool overrun_ = false;
};

Pixels streamed(const Pixels& src, const Sizes& s, WorkerPool* pool, int32_t* rowsRead = nullptr) {
  Pixels out(static_cast<size_t>(s.dw) * s.dh * 3, 0xAB);
  PictureRows rows(src, s.sw, s.sh);
  EXPECT_EQ(resampleBSplineRows(rows, s.sw, s.sh, out.data(), s.dw, s.dh, pool),
            ResampleStream::done);
  EXPECT_FALSE(rows.overrun());
  if (rowsRead != nullptr) *rowsRead = rows.rowsRead();
  return out;
}

// Streamed rows give the whole picture's bytes: enlarging, shrinking by small and large
// factors (a window of many rows, wrapping round the ring), odd sizes, one-pixel pictures and
// one-row or one-column ones, on one thread and on several; every source row is read.
TEST(ResampleBSpline, StreamedRowsGiveTheWholePicturesBytes) {
  const Sizes cases[] = {{7, 5, 1, 1},           {1, 1, 9, 4},
                         {1, 1, 1, 1},           {3, 200, 11, 7},
                         {300, 2, 4, 5},         {64, 48, 23, 17},
                         {97, 61, 40, 25},       {31, 17, 90, 53},
                         {50, 50, 49, 51},       {1, 999, 3, 1000},
                         {999, 1, 1000, 3},      {1201, 901, 500, 333},
                         {300, 200, 1500, 1001}, {1025, 1023, 1024, 1025},
                         {2000, 700, 7, 3},      {640, 4000, 48, 300},
                         {4032, 1000, 1920, 477}};
  WorkerPool pool;
  pool.start(5);
  for (const Sizes& s : cases) {
    const Pixels src = randomPicture(s.sw, s.sh, uint32_t(s.sw * 31 + s.dh));
    const Pixels whole = resample(src, s.sw, s.sh, s.dw, s.dh);
    int32_t read = 0;
    EXPECT_EQ(streamed(src, s, nullptr, &read), whole)
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    EXPECT_EQ(read, s.sh);
    EXPECT_EQ(streamed(src, s, &pool), whole)
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " on 5 threads";
  }
}

TEST(ResampleBSpline, StreamStopsWhenItsSourceFails) {
  const Pixels src = randomPicture(40, 300, 3);
  for (const int32_t failAt : {0, 1, 150, 299}) {
    PictureRows rows(src, 40, 300, failAt);
    Pixels out(20 * 30 * 3);
    EXPECT_EQ(resampleBSplineRows(rows, 40, 300, out.data(), 20, 30), ResampleStream::sourceFailed)
        << failAt;
    EXPECT_FALSE(rows.overrun());
  }
  PictureRows rows(src, 40, 300);
  Pixels out(3);
  EXPECT_EQ(resampleBSplineRows(rows, 0, 300, out.data(), 1, 1), ResampleStream::noMemory);
  EXPECT_EQ(rows.rowsRead(), 0);
}

TEST(WorkerPool, EveryPartRunsOnceAndJobsRun) {
  WorkerPool pool;
  pool.start(4);
  std::vector<int> hits(1000, 0);
  pool.forEachPart(1000, [&](int32_t i) { ++hits[size_t(i)]; });
  EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(pool.submit([&] { ++ran; }));
  pool.forEachPart(8, [](int32_t) {});
  while (ran.load() < 20) std::this_thread::yield();
  WorkerPool single;
  single.start(1);
  EXPECT_FALSE(single.submit([] {}));
}

TEST(WorkerPool, ThreadCountFromTheVariable) {
  struct Case {
    const char* value;
    uint32_t processors;
    int32_t want;
  };
  for (const Case c :
       {Case{nullptr, 15, 15}, Case{"1", 15, 1}, Case{"6", 2, 6}, Case{"0", 3, 3}, Case{"-2", 3, 3},
        Case{"4x", 3, 3}, Case{"", 3, 3}, Case{"100000", 3, kMaxThreads}, Case{nullptr, 0, 1}}) {
    EXPECT_EQ(threadCountFrom(c.value, c.processors), c.want) << (c.value ? c.value : "unset");
  }
}

}  // namespace
}  // namespace kolamo
