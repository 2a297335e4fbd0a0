// The sheet's JSON atlas in the "JSON hash" layout that sprite-sheet loaders read (PixiJS,
// Phaser and the tools that read TexturePacker's output).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "placement/atlas_frames.h"
#include "platform/text.h"

namespace kolamo {

struct Kolamo;

struct AtlasSheet {
  TextView image;  // the picture file's name as the atlas names it
  int32_t width = 0;
  int32_t height = 0;
  bool rgba = false;  // a PNG with the key colour made transparent
};

// The UTF-8 JSON document: one frame per distinct path (the first placement of a path that was
// placed twice), in placement order, and the meta record.
std::string atlasJson(std::span<const AtlasFrame> frames, const AtlasSheet& sheet);

// A path as a JSON string literal: UTF-8 with '"', '\' and control characters escaped. The lone
// surrogates that stand for bytes of a name that is not UTF-8 (and any other lone surrogate),
// which UTF-8 cannot hold, are written as the map file's references, such as "&#xDCE9;".
std::string jsonPathLiteral(TextView path);

// The last component of `path` (after the last '/' or '\').
TextView fileNameOf(TextView path);

// Writes the run's atlas to atlasPath by atomic replacement (through the file opened before the
// run, if any). A failure prints a line and sets the code (20: cannot be created, 30: cannot be
// written, over any earlier code) but does not end the run.
void writeAtlasFile(Kolamo& k);

}  // namespace kolamo
