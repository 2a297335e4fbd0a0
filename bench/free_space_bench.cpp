// Packs 3000 sprites of 16 to 96 pixels into a 2048 x 2048 fill buffer the way a noscale sprite
// sheet is built (the minimum size is the sprite's own size, each placed sprite is marked), and
// reports the total search time of the indexed search side by side with the plain pixel scan on
// the same buffer states. The plain scan takes about 0.2 s a search, so by default it runs only
// the first 100 searches and the figures compare time per search.
// Usage: free_space_bench [searches-for-the-plain-scan (default 100, at most 3000)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "layout/free_space_search.h"
#include "support/fake_platform.h"
// The plain scan is the tests' reference copy, built into this program.
#include "tests/layout/free_space_reference.cpp"

namespace {

constexpr int32_t kSide = 2048;
constexpr int kSprites = 3000;

struct Sprite {
  int32_t width, height;
};

std::vector<Sprite> makeSprites() {
  std::mt19937 gen(2048);
  std::uniform_int_distribution<int32_t> side(16, 96);
  std::vector<Sprite> sprites(kSprites);
  for (Sprite& s : sprites) s = {side(gen), side(gen)};
  return sprites;
}

struct Outcome {
  int32_t result;
  kolamo::TargetRect target;
  bool operator==(const Outcome&) const = default;
};

using Clock = std::chrono::steady_clock;

// Runs `search` for each sprite, marking what it places with `mark`; returns the seconds spent
// inside the searches.
template <typename Search, typename Mark>
double pack(const std::vector<Sprite>& sprites, int count, std::vector<Outcome>& outcomes,
            Search&& search, Mark&& mark) {
  kolamo::FakePlatform platform;
  kolamo::Console console(platform);
  kolamo::Random random;
  int32_t errorCode = 0;
  kolamo::FreeSpaceContext ctx{console, random, errorCode};
  const kolamo::FreeSpaceOptions options{.noScale = true};
  double seconds = 0;
  for (int i = 0; i < count; ++i) {
    kolamo::TargetRect target;
    const auto t0 = Clock::now();
    const int32_t r = search(target, sprites[i], options, ctx);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    platform.out.clear();
    outcomes.push_back({r, target});
    if (r > 0) mark(target.x, target.y, sprites[i].width, sprites[i].height);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int plainCount = std::clamp(argc > 1 ? std::atoi(argv[1]) : 100, 0, kSprites);
  const std::vector<Sprite> sprites = makeSprites();

  kolamo::FillBuffer fill;
  if (!kolamo::createFillBuffer(fill, kSide, kSide)) return 1;
  std::vector<Outcome> fast;
  const double fastSeconds = pack(
      sprites, kSprites, fast,
      [&](kolamo::TargetRect& t, const Sprite& s, const kolamo::FreeSpaceOptions& o,
          kolamo::FreeSpaceContext& ctx) {
        return kolamo::findFreeRect(fill, kSide, kSide, t, s.width, s.height, o, ctx);
      },
      [&](int32_t x, int32_t y, int32_t w, int32_t h) { kolamo::markFilled(fill, x, y, w, h); });

  std::vector<uint8_t> bytes(static_cast<size_t>(kSide) * kSide, 0);
  std::vector<Outcome> plain;
  const double plainSeconds = pack(
      sprites, plainCount, plain,
      [&](kolamo::TargetRect& t, const Sprite& s, const kolamo::FreeSpaceOptions& o,
          kolamo::FreeSpaceContext& ctx) {
        return kolamo::testing::referenceFindFreeRect(bytes.data(), kSide, kSide, t, s.width,
                                                      s.height, o, ctx);
      },
      [&](int32_t x, int32_t y, int32_t w, int32_t h) {
        for (int32_t r = y; r < std::min(y + h, kSide); ++r) {
          for (int32_t c = x; c < std::min(x + w, kSide); ++c) bytes[size_t(r) * kSide + c] = 255;
        }
      });

  int placed = 0;
  for (const Outcome& o : fast) placed += o.result > 0 ? 1 : 0;
  int differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] == fast[i] ? 0 : 1;
  std::printf("%dx%d buffer, %d sprites of 16..96 px, %d placed\n", kSide, kSide, kSprites, placed);
  std::printf("indexed search: %9.1f ms for %d searches (%.3f ms each)\n", fastSeconds * 1000,
              kSprites, fastSeconds * 1000 / kSprites);
  std::printf("plain scan:     %9.1f ms for %d searches (%.3f ms each)\n", plainSeconds * 1000,
              plainCount, plainCount ? plainSeconds * 1000 / plainCount : 0.0);
  if (plainCount > 0) {
    std::printf("speed-up per search: %.1fx\n",
                (plainSeconds / plainCount) / (fastSeconds / kSprites));
  }
  std::printf("searches that differ: %d of %zu\n", differing, plain.size());
  return differing == 0 ? 0 : 1;
}
