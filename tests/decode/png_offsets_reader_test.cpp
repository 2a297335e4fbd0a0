/*
 * Checks how the reader walks a PNG from chunk to chunk, picking up the oFFs and vpAg values and
 * printing a line for each one found. Small PNGs are put together from chunk helpers; the fixture
 * writes them to a temporary folder and reads them through a fake platform whose output text is
 * compared too. A second platform serves the file from memory and records the offset of each read,
 * which pins down where the walk goes and where it stops. Lengths, cuts and offsets in the cases
 * follow from the chunk layout: 4 bytes of length, 4 of type, the data, 4 of CRC.
 */
#include "decode/png_offsets_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace kolamo {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void putBigEndian(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// One chunk; the CRC is left 0 since the reader never checks it.
Bytes chunk(const std::string& type, const Bytes& data, uint32_t length) {
  Bytes out;
  // The length is written as given and need not match the data, which lets tests declare huge or
  // negative lengths in a small file.
  putBigEndian(out, length);
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  putBigEndian(out, 0);
  return out;
}
Bytes chunk(const std::string& type, const Bytes& data) {
  return chunk(type, data, static_cast<uint32_t>(data.size()));
}

// Two 32-bit values and the unit byte, as oFFs and vpAg carry them.
Bytes twoValues(int32_t a, int32_t b) {
  Bytes out;
  // Negative values go out as two's complement: -10 becomes FF FF FF F6.
  putBigEndian(out, static_cast<uint32_t>(a));
  putBigEndian(out, static_cast<uint32_t>(b));
  out.push_back(0);
  return out;
}

const Bytes kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Bytes png(std::initializer_list<Bytes> chunks) {
  Bytes out = kSignature;
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// With 12 bytes around their data, these chunks take 25, 52 and 12 bytes. The walk tests below add
// up these sizes.
const Bytes kHeader = chunk("IHDR", Bytes(13, 1));
const Bytes kData = chunk("IDAT", Bytes(40, 7));
const Bytes kEnd = chunk("IEND", {});

class PngOffsetsReader : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // create_directory returns false when the folder already exists, so a name in use is drawn
    // again and each test starts with an empty folder of its own.
    do {
      folder_ = fs::temp_directory_path() / ("kolamo-png-" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  Text write(const Bytes& bytes) {
    const fs::path path = folder_ / "picture.png";
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before the path is returned. Each call replaces the same file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return textFromUtf8(path.string());
  }
  // The map path has to be non-empty for the reader to do anything, hence the default.
  PngOffsets read(TextView path, TextView mapPath = u"map.txt") {
    PngOffsets offsets;
    Console console(platform_);
    readPngOffsets(platform_, console, mapPath, path, offsets);
    return offsets;
  }
  PngOffsets read(const Bytes& bytes) { return read(write(bytes)); }

  FakePlatform platform_;
  fs::path folder_;
};

TEST_F(PngOffsetsReader, ReadsOffsetsAndVirtualPageWhereverTheyStand) {
  struct Case {
    const char* what;
    Bytes file;
    PngOffsets want;
    std::string out;
  } cases[] = {
      {"oFFs before the data",
       png({kHeader, chunk("oFFs", twoValues(-10, 20)), kData, kEnd}),
       {-10, 20, 0, 0, true, false},
       "Got oFFs chunk\n"},
      {"vpAg before the data",
       png({kHeader, chunk("vpAg", twoValues(640, 480)), kData, kEnd}),
       {0, 0, 640, 480, false, true},
       "Got vpAg chunk\n"},
      {"oFFs after the data",
       png({kHeader, kData, chunk("oFFs", twoValues(-10, 20)), kEnd}),
       {-10, 20, 0, 0, true, false},
       "Got oFFs chunk\n"},
      {"both, twice: the last counts",
       png({kHeader, chunk("vpAg", twoValues(1, 2)), chunk("oFFs", twoValues(3, 4)), kData,
            chunk("vpAg", twoValues(640, 480)), chunk("oFFs", twoValues(-7, -8)), kEnd}),
       {-7, -8, 640, 480, true, true},
       "Got vpAg chunk\nGot oFFs chunk\nGot vpAg chunk\nGot oFFs chunk\n"},
      {"zero-length private chunk ends the walk",
       png({kHeader, chunk("prIv", {}), chunk("oFFs", twoValues(-10, 20)), kData, kEnd}),
       {0, 0, 0, 0, false, false},
       ""},
      {"negative length ends the walk",
       png({kHeader, chunk("prIv", Bytes(4, 0), 0x80000000u), chunk("oFFs", twoValues(1, 1)),
            kEnd}),
       {0, 0, 0, 0, false, false},
       ""},
      {"only bytes 1 to 3 of the signature count",
       [] {
         Bytes f = png({kHeader, chunk("oFFs", twoValues(5, 6)), kEnd});
         f[0] = 'X';
         f[5] = 'Y';
         return f;
       }(),
       {5, 6, 0, 0, true, false},
       "Got oFFs chunk\n"},
      {"not a PNG",
       [] {
         Bytes f = png({kHeader, chunk("oFFs", twoValues(5, 6)), kEnd});
         f[2] = 'n';
         return f;
       }(),
       {0, 0, 0, 0, false, false},
       ""},
      // The last window runs past the end: its missing bytes read 0, then the walk stops.
      {"chunk cut off at the end",
       [] {
         // The window at 33 should hold 16 bytes, but the file ends at 47. The last two bytes of y
         // are missing, so 0x01020304 reads as 0x01020000.
         Bytes f = png({kHeader, chunk("oFFs", twoValues(-10, 0x01020304))});
         f.resize(f.size() - 4 - 1 - 2);  // CRC, unit byte and two bytes of y
         return f;
       }(),
       {-10, 0x01020000, 0, 0, true, false},
       "Got oFFs chunk\n"},
  };
  for (const Case& c : cases) {
    // The fake platform's output piles up over calls, so it is emptied before each case.
    platform_.out.clear();
    const PngOffsets got = read(c.file);
    EXPECT_EQ(got.offsetX, c.want.offsetX) << c.what;
    EXPECT_EQ(got.offsetY, c.want.offsetY) << c.what;
    EXPECT_EQ(got.virtualWidth, c.want.virtualWidth) << c.what;
    EXPECT_EQ(got.virtualHeight, c.want.virtualHeight) << c.what;
    EXPECT_EQ(got.gotOffs, c.want.gotOffs) << c.what;
    EXPECT_EQ(got.gotVpag, c.want.gotVpag) << c.what;
    EXPECT_EQ(platform_.out, c.out) << c.what;
  }
}

TEST_F(PngOffsetsReader, WithoutAMapFileNothingIsReadOrPrinted) {
  const Text path =
      write(png({kHeader, chunk("oFFs", twoValues(-10, 20)), chunk("vpAg", twoValues(1, 2))}));
  // An empty map path turns the reader off, although this file holds both chunks.
  const PngOffsets got = read(path, u"");
  EXPECT_FALSE(got.gotOffs);
  EXPECT_FALSE(got.gotVpag);
  EXPECT_EQ(got.offsetX, 0);
  EXPECT_EQ(got.virtualWidth, 0);
  EXPECT_EQ(platform_.out, "");
  // Not even a missing file is noticed.
  read(u"/nonexistent/picture.png", u"");
  EXPECT_EQ(platform_.out, "");
}

// The quiet walk (the atlas's) also reads the unit bytes; a chunk too short to hold one has none.
TEST_F(PngOffsetsReader, TheQuietWalkReadsTheUnits) {
  auto withUnit = [](int32_t a, int32_t b, uint8_t unit) {
    Bytes data = twoValues(a, b);
    // The unit is the last of the nine data bytes, which twoValues sets to 0.
    data.back() = unit;
    return data;
  };
  struct Case {
    const char* what;
    Bytes file;
    uint8_t offsUnit, vpagUnit;
  } cases[] = {
      {"pixels", png({kHeader, chunk("oFFs", twoValues(1, 2)), chunk("vpAg", twoValues(3, 4))}), 0,
       0},
      {"micrometres and another unit",
       png({kHeader, chunk("oFFs", withUnit(1, 2, 1)), chunk("vpAg", withUnit(3, 4, 7)), kEnd}), 1,
       7},
      {"chunks of 8 bytes",
       png({kHeader, chunk("oFFs", Bytes(8, 0)), chunk("vpAg", Bytes(8, 0)),
            chunk("prIv", Bytes(9, 5)), kEnd}),
       kUnknownUnit, kUnknownUnit},
      {"the unit byte cut off",
       [] {
         Bytes f = png({kHeader, chunk("oFFs", twoValues(-10, 20))});
         // Takes off the CRC and the unit byte while the declared length stays 9. The unit is then
         // unknown, whereas vpagUnit keeps its 0 because no vpAg chunk was met.
         f.resize(f.size() - 4 - 1);
         return f;
       }(),
       kUnknownUnit, 0},
  };
  for (const Case& c : cases) {
    const Text path = write(c.file);
    PngOffsets quiet;
    readPngOffsetsQuietly(platform_, path, quiet);
    EXPECT_EQ(quiet.offsUnit, c.offsUnit) << c.what;
    EXPECT_EQ(quiet.vpagUnit, c.vpagUnit) << c.what;
    // Both walks must agree on the values, but the one for map files leaves the unit at 0 even
    // where the file says 1 or 7.
    const PngOffsets mapped = read(path);
    EXPECT_EQ(mapped.offsetX, quiet.offsetX) << c.what;
    EXPECT_EQ(mapped.virtualWidth, quiet.virtualWidth) << c.what;
    EXPECT_EQ(mapped.offsUnit, 0) << c.what;
  }
}

TEST_F(PngOffsetsReader, UnopenableFileSaysSo) {
  // The folder is new and empty, so this file cannot exist. With a map path given, the failure is
  // printed.
  const PngOffsets got = read(textFromUtf8((folder_ / "gone.png").string()));
  EXPECT_FALSE(got.gotOffs);
  EXPECT_EQ(platform_.out, "Couldn't check for virtual page information.\n");
}

TEST_F(PngOffsetsReader, ImageMagickFilesWithInsertedChunks) {
  const std::string dir = std::string(KOLAMO_SOURCE_DIR) + "/tests/fixtures/png_offsets/";
  PngOffsets got = read(textFromUtf8(dir + "offs_vpag.png"));
  EXPECT_EQ(got.offsetX, 37);
  EXPECT_EQ(got.offsetY, -5);
  EXPECT_EQ(got.virtualWidth, 300);
  EXPECT_EQ(got.virtualHeight, 200);
  EXPECT_TRUE(got.gotOffs && got.gotVpag);
  EXPECT_EQ(platform_.out, "Got oFFs chunk\nGot vpAg chunk\n");
  // ImageMagick's own caNv chunk for -page is not one of them.
  for (const char* name : {"plain.png", "canvas_only.png"}) {
    platform_.out.clear();
    got = read(textFromUtf8(dir + name));
    EXPECT_FALSE(got.gotOffs || got.gotVpag) << name;
    EXPECT_EQ(platform_.out, "") << name;
  }
}

// A file served from memory that records where it was read.
class RecordingFile : public InputFile {
 public:
  // Keeps its own copy of the bytes but only a reference to the list, so the list must outlive the
  // file.
  RecordingFile(Bytes bytes, std::vector<uint64_t>& reads)
      : bytes_(std::move(bytes)), reads_(reads) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override {
    // Recorded before the check for the end, so a read at or past the end shows up in the list as
    // well.
    reads_.push_back(offset);
    if (offset >= bytes_.size()) return 0;
    // A read near the end is short: the count says how much was filled, and the rest of the buffer
    // is left untouched.
    const size_t n = std::min(out.size(), static_cast<size_t>(bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return n;
  }

 private:
  Bytes bytes_;
  std::vector<uint64_t>& reads_;
};

class RecordingPlatform : public FakePlatform {
 public:
  Bytes file;
  std::vector<uint64_t> reads;
  // Ignores the path and serves the current bytes. Every file opened adds to the same list of
  // reads.
  std::unique_ptr<InputFile> openInput(TextView) override {
    return std::make_unique<RecordingFile>(file, reads);
  }
};

// The expected offsets are the signature check at 0, the first chunk at 8, then each position plus
// the chunk's length plus 12. With the usual three chunks that gives 8, 33 and 85, where IEND's
// zero length ends the walk.
TEST(PngOffsetsWalk, ReadsOneWindowPerChunkAndStaysInThe32BitRange) {
  // Enough data after a huge length for a whole window, so only the length can end the walk.
  const Bytes kPadding(8, 0);
  struct Case {
    const char* what;
    Bytes file;
    std::vector<uint64_t> reads;
  } cases[] = {
      {"every chunk up to the first zero length",
       png({kHeader, kData, kEnd}),
       {0, 8, 8 + 25, 8 + 25 + 52}},
      {"a file shorter than the first window is not walked",
       Bytes(kSignature.begin(), kSignature.end()),
       {0}},
      {"a window that ends exactly at the file end is not the last",
       [] {
         Bytes f = png({chunk("prIv", twoValues(1, 2))});
         // The window at 8 ends at byte 24, exactly the file's size. It counts as full, so one
         // more read is tried at 8 + 9 + 12 = 29, past the end.
         f.resize(8 + 16);
         return f;
       }(),
       {0, 8, 8 + 9 + 12}},
      {"next position just inside the range",
       png({chunk("prIv", kPadding, 0x7FFFFFFF - 20)}),
       {0, 8, 0x7FFFFFFF}},
      {"length near 2^31 ends the walk", png({chunk("prIv", kPadding, 0x7FFFFFF4)}), {0, 8}},
      {"length near 2^32 ends the walk", png({chunk("prIv", kPadding, 0xFFFFFFF8)}), {0, 8}},
  };
  for (const Case& c : cases) {
    // A new platform for each case starts with an empty list of reads and no output.
    RecordingPlatform platform;
    platform.file = c.file;
    Console console(platform);
    PngOffsets offsets;
    readPngOffsets(platform, console, u"map.txt", u"x.png", offsets);
    EXPECT_EQ(platform.reads, c.reads) << c.what;
    EXPECT_EQ(platform.out, "") << c.what;
  }
}

}  // namespace
}  // namespace kolamo
