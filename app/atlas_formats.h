// The atlas in the other layouts engines and pages read (frameformat=): TexturePacker's JSON
// array, the libGDX / Spine text atlas and a CSS sprite sheet, from the same entries as the hash.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/sheet_atlas.h"
#include "placement/settings.h"

namespace kolamo {

// {"frames": [{"filename": KEY, ...the hash's fields...}, ...], "meta": ...}.
std::string atlasArrayJson(std::span<const AtlasEntry> entries, const AtlasSheet& sheet);

// A libGDX name and index from a key: the key without its extension; a name ending in "_"
// and digits gives the part before as the name and the number as the index (-1 otherwise), as
// libGDX's packer names regions.
struct RegionName {
  Text name;
  int32_t index = -1;
};
RegionName regionName(TextView key);

// The libGDX / Spine text atlas: the page (image, size, format, filter, repeat), then per frame
// its name, bounds, offsets (from the page's bottom-left corner, when trimmed), index (when it
// has one) and flip (when mirrored, a field of our own that the loaders keep for the region).
// A name that the format cannot hold (a colon, a line break, space at either end) is left out
// with a line in `warnings`.
std::string libgdxAtlas(std::span<const AtlasEntry> entries, const AtlasSheet& sheet,
                        std::vector<Text>* warnings = nullptr);

// A CSS class name from a key: the key without its extension, every character that is not a
// letter, digit, "_" or "-" (or beyond ASCII) made "-", with "_" before a leading digit or "-".
Text cssClassName(TextView key);

// The CSS sprite sheet: one rule for the shared background, then one class per frame whose box
// is the frame's page, the frame drawn at its offset in it and mirrored as a whole for flips.
std::string cssSprites(std::span<const AtlasEntry> entries, const AtlasSheet& sheet);

// The atlas document in `format`.
std::string atlasDocument(FrameFormat format, std::span<const AtlasFrame> frames,
                          const AtlasSheet& sheet, std::vector<Text>* warnings);

}  // namespace kolamo
