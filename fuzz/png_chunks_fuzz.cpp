// libFuzzer target: the PNG chunk walk over the input, served as the file's contents.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "decode/png_offsets_reader.h"
#include "support/fake_platform.h"

namespace {

class MemoryFile : public kolamo::InputFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  // Copies what remains from the offset, so a read across the end returns a short count. With 10
  // bytes, offset 8 and room for 4, it returns 2.
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override {
    // Without this test the subtraction below would wrap for an offset past the end.
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
};

class MemoryPlatform : public kolamo::FakePlatform {
 public:
  std::span<const uint8_t> bytes;
  // The path is ignored and a new view over the current bytes is returned.
  std::unique_ptr<kolamo::InputFile> openInput(kolamo::TextView) override {
    return std::make_unique<MemoryFile>(bytes);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryPlatform platform;
  static kolamo::Console console(platform);
  // Set before the walk, because openInput captures the span when it is called.
  platform.bytes = {data, size};
  kolamo::PngOffsets offsets;
  kolamo::readPngOffsets(platform, console, u"map.txt", u"fuzz.png", offsets);
  platform.out.clear();
  return 0;
}
