// The sheet's JSON atlas in the "JSON hash" layout that sprite-sheet loaders read (PixiJS,
// Phaser and the tools that read TexturePacker's output).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "placement/atlas_frames.h"
#include "platform/json_writer.h"
#include "platform/text.h"

namespace kolamo {

struct Kolamo;

struct AtlasSheet {
  TextView image;  // the picture file as the atlas names it: relative to the atlas's folder
  int32_t width = 0;
  int32_t height = 0;
  bool rgba = false;          // a PNG with the key colour made transparent
  char16_t separator = u'/';  // the system's, which the keys turn into '/'
};

// One frame as every atlas layout describes it: its rectangle in the sheet, where it stands in
// its page (mirrored for a copy that stands mirrored, as engines mirror the whole page) and the
// page's size.
struct AtlasEntry {
  Text key;
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t trimX = 0, trimY = 0, pageW = 0, pageH = 0;
  bool trimmed = false, flipX = false, flipY = false;
};

// The entries of the frames: one per distinct path (the first placement of a path placed
// twice), in placement order, with their keys (frameKeys). A chunk value that cannot describe
// the picture is left out as if absent, with one line for each in `warnings` (when given).
std::vector<AtlasEntry> atlasEntries(std::span<const AtlasFrame> frames, const AtlasSheet& sheet,
                                     std::vector<Text>* warnings = nullptr);

// The JSON fields of one frame after its key ("frame" to "flipY"), added to `frame`, and the
// meta record, as the JSON layouts share them.
void addAtlasFrameFields(JsonDocument& frame, const AtlasEntry& e);
JsonDocument atlasMeta(const AtlasSheet& sheet);

// The UTF-8 JSON document: one frame per distinct path (the first placement of a path that was
// placed twice), in placement order, and the meta record. A chunk value that cannot describe
// the picture is left out as if absent, with one line for each in `warnings` (when given).
std::string atlasJson(std::span<const AtlasFrame> frames, const AtlasSheet& sheet,
                      std::vector<Text>* warnings = nullptr);

// The frames' keys, one per frame of `frames` (which hold distinct paths): the path below the
// scanned folder with '/' between folders. A key that an earlier frame holds already (the same
// name below two folders) gets "~2", "~3", ...: the lowest number that gives no other frame's
// key.
std::vector<Text> frameKeys(std::span<const AtlasFrame* const> frames, char16_t separator);

// A name as the atlas files write it, in UTF-8: the lone surrogates that stand for bytes of a
// name that is not UTF-8 (and any other lone surrogate), which UTF-8 cannot hold, as the map
// file's references, such as "&#xDCE9;"; with keepReferencesApart, a '&' that begins "&#x" in
// the name itself as "&#x0026;", so no name reads like another name's reference.
std::string referencedUtf8(TextView text, bool keepReferencesApart);

// A path as a JSON string literal: referencedUtf8 with '"', '\' and control characters escaped.
std::string jsonPathLiteral(TextView path);

// A frame key as a JSON string literal: as jsonPathLiteral, and a '&' that begins "&#x" in the
// name itself is written "&#x0026;", so no name reads like another name's reference.
std::string jsonKeyLiteral(TextView key);

// The path from the folder of `atlas` to `image`, both absolute, with '/' between folders:
// "." and ".." taken out by their names, then one ".." per folder of the atlas's that the
// image does not lie in. Paths on two Windows drives give the image's absolute path.
Text imagePathFrom(TextView atlas, TextView image, char16_t separator);

// pages: what the multi-atlas lists of one written page.
struct AtlasPage {
  Text image;  // the page's picture as the multi-atlas names it: relative to its folder
  int32_t width = 0;
  int32_t height = 0;
  bool rgba = false;
  std::vector<AtlasEntry> entries;
};

// The Phaser 3 multi-atlas of the pages: {"textures": [{"image", "format", "size", "scale",
// "frames": [{"filename": KEY, ...the hash's fields...}]}, ...], "meta": ...}. A key that an
// earlier page holds already gets "~2", "~3", ..., as the loader keeps every frame under one
// texture.
std::string multiAtlasJson(std::span<const AtlasPage> pages);

// pages with atlas=: writes the multi-atlas of k.atlasPages to its file, as writeAtlasFile
// writes the atlas.
void writeMultiAtlasFile(Kolamo& k);

// Writes the run's atlas to atlasPath by atomic replacement (through the file opened before the
// run, if any), after one warning line per chunk value left out. A failure prints a line and
// sets the code (20: cannot be created, 30: cannot be written, over any earlier code) but does
// not end the run.
void writeAtlasFile(Kolamo& k);

}  // namespace kolamo
