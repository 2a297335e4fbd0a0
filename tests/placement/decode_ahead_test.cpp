#include "placement/decode_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/decode_picture.h"
#include "placement/composition.h"
#include "support/buffer_bytes.h"
#include "support/fake_platform.h"
#include "support/run_process.h"

namespace kolamo {
namespace {

using testing::TempDir;

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 24-bit BMP of 40 x 30 pixels (rows of 120 bytes, no padding) whose pixels follow `seed`.
std::string patternedBmp(uint8_t seed) {
  constexpr uint32_t w = 40, h = 30;
  std::string s = "BM";
  put32(s, 54 + w * 3 * h);
  put32(s, 0);
  put32(s, 54);
  put32(s, 40);
  put32(s, w);
  put32(s, h);
  s += std::string("\x01\x00\x18\x00", 4);
  for (uint32_t v : {0u, w * 3 * h, 2835u, 2835u, 0u, 0u}) put32(s, v);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      s += static_cast<char>(x * 7 + seed);
      s += static_cast<char>(y * 13 + seed * 5);
      s += static_cast<char>(x ^ y ^ seed);
    }
  }
  return s;
}

// What decoding one of these pictures ahead holds: the file and its RGB pixels, and one byte.
constexpr uint64_t kPictureNeed = (54 + 40 * 30 * 3) + 40 * 30 * 3 + 1;

// The loop's side of decoding ahead, in sequential order: the entry is chosen and marked, taken
// if it was decoded ahead, else decoded here. Returns the entries the loop decoded itself.
std::vector<int32_t> runSequentially(Composition& k, DecodeAhead& ahead, int32_t count) {
  std::vector<int32_t> ownDecodes;
  for (int32_t entry = 0; entry < count; ++entry) {
    k.pictures.listCursor = entry;
    k.pictures.setUsed(entry, true);
    const TextView path = k.pictures.path(entry);
    DecodedPicture picture;
    const bool taken = ahead.take(entry, path, picture);
    ahead.lookAhead();
    if (!taken) ownDecodes.push_back(entry);

    FakePlatform platform;
    Console console(platform);
    DecoderState state;
    DecodeContext decode{platform, console, state, false};
    DecodedPicture own;
    if (!taken) {
      DecodeContext loopDecode{k.platform, k.console, k.decoder, false};
      EXPECT_EQ(decodePicture(loopDecode, path, picture), DecodeOutcome::read);
    }
    EXPECT_EQ(decodePicture(decode, path, own), DecodeOutcome::read);
    EXPECT_TRUE(picture.pixels == own.pixels)
        << "entry " << entry << (taken ? ", decoded ahead" : "");
    EXPECT_EQ(picture.width, own.width);
    EXPECT_EQ(k.decoder.lastWidth, 40u);
    EXPECT_EQ(k.decoder.lastHeight, 30u);
  }
  return ownDecodes;
}

struct AheadRun {
  FakePlatform platform;
  Composition k{platform};
  TempDir dir;

  explicit AheadRun(int32_t pictures) {
    k.settings.sequential = true;
    k.settings.firstFile = true;
    for (int32_t i = 0; i < pictures; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bmp";
      dir.write(name, patternedBmp(static_cast<uint8_t>(i * 29)));
      k.pictures.add(textFromOsBytes(dir.file(name)));
    }
    k.workers.start(4);
  }
};

// When the budget holds only two pictures, the workers decode two and the loop decodes the one
// before them itself, so three decodes run at a time: the entries left to the loop come every
// third one while enough pictures wait (near the end fewer do), and what is handed over equals
// the loop's own decode.
TEST(DecodeAhead, LoopDecodesTheNearestWaitingPictureWhenTheBudgetIsFull) {
  AheadRun run(12);
  DecodeAhead ahead(decodeAheadContext(run.k), 2 * kPictureNeed);
  const std::vector<int32_t> own = runSequentially(run.k, ahead, 12);
  for (const int32_t entry : {0, 1, 4, 7}) {
    EXPECT_NE(std::find(own.begin(), own.end(), entry), own.end()) << entry;
  }
}

// A budget smaller than one picture leaves every picture to the loop.
TEST(DecodeAhead, PicturesLargerThanTheBudgetAreLeftToTheLoop) {
  AheadRun run(6);
  DecodeAhead ahead(decodeAheadContext(run.k), kPictureNeed - 1);
  const std::vector<int32_t> own = runSequentially(run.k, ahead, 6);
  EXPECT_EQ(own, std::vector<int32_t>({0, 1, 2, 3, 4, 5}));
}

// With room for every picture ahead, nothing is left to the loop for memory's sake: the run
// still gives the loop's own results (which entries a worker reached first depends on timing).
TEST(DecodeAhead, RoomyBudgetGivesTheSamePictures) {
  AheadRun run(12);
  DecodeAhead ahead(decodeAheadContext(run.k), 100 * kPictureNeed);
  runSequentially(run.k, ahead, 12);
}

// The budget grows with the workers beside the loop's thread up to four of them and stays within
// a quarter of the machine's memory.
TEST(DecodeAhead, TheBudgetFollowsTheThreadsAndTheMachinesMemory) {
  constexpr uint64_t kMiB = 1048576;
  constexpr uint64_t kGiB = 1024 * kMiB;
  struct Case {
    int32_t threads;
    uint64_t physical;
    uint64_t budget;
  };
  const Case cases[] = {
      {1, 16 * kGiB, 0},          {2, 16 * kGiB, 42 * kMiB},   {3, 16 * kGiB, 84 * kMiB},
      {5, 16 * kGiB, 168 * kMiB}, {16, 16 * kGiB, 168 * kMiB}, {16, 512 * kMiB, 128 * kMiB},
      {16, 0, 168 * kMiB},        {4, 64 * kMiB, 16 * kMiB},   {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAhead::budgetFor(c.threads, c.physical), c.budget)
        << c.threads << " threads, " << c.physical << " bytes";
  }
}

}  // namespace
}  // namespace kolamo
