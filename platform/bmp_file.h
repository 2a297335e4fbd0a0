// The BMP files the program writes: the layout of their headers and the encoder. Bottom-up
// rows padded to 4 bytes, 24 bits (stored BGR) or 8 bits with a palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace kolamo {

inline constexpr size_t kBmpFileHeaderBytes = 14;  // "BM", file size, reserved, pixel offset
inline constexpr uint32_t kBmpInfoHeaderBytes = 40;
inline constexpr size_t kBmpHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;

// The bytes of one stored row, padding included.
uint64_t bmpRowSize(int32_t width, int bitsPerPixel);

// A complete BMP file of bitsPerPixel 24 (RGB source, stored BGR) or 8 (with a 256-entry
// palette), rows stored bottom-up and padded to 4 bytes. `source` holds height rows of `stride`.
std::vector<uint8_t> encodeBmp(const uint8_t* source, int32_t width, int32_t height, int32_t stride,
                               int bitsPerPixel, std::span<const uint8_t> palette);

// The same file as encodeBmp, written to `file` a block of rows at a time; false as soon as a
// write fails.
bool writeBmp(OutputFile& file, const uint8_t* source, int32_t width, int32_t height,
              int32_t stride, int bitsPerPixel, std::span<const uint8_t> palette);

// True when a BMP file of that size and palette can state its own size (under 4 GiB).
bool bmpCanHold(int32_t width, int32_t height, int bitsPerPixel, size_t paletteBytes);

}  // namespace kolamo
