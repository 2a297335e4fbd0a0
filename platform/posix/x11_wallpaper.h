// The desktop wallpaper on X: a BMP picture made the root window's background pixmap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kolamo {

// Pixels of a picture, 3 bytes per pixel (red, green, blue), rows top-down without padding.
struct RgbPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// Reads a 24-bit uncompressed bottom-up BMP file (what the program writes); false for any other
// kind, for truncated data and for sizes a root pixmap cannot have.
bool parseWallpaperBmp(std::span<const uint8_t> file, RgbPicture& picture);

// Makes `picture` the background of the default screen's root window of the display named
// `displayName`, published through _XROOTPMAP_ID and ESETROOT_PMAP_ID and kept after we exit;
// false when the display cannot be opened or the server refuses a step.
bool publishRootPicture(const char* displayName, const RgbPicture& picture);

}  // namespace kolamo
