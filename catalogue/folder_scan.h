// The folder scan: picture files below a folder, by name, into the picture list.
#pragma once

#include "catalogue/catalogue_context.h"
#include "platform/text.h"

namespace kolamo {

// Appends every accepted file below `folder` (depth first, in listing order) and counts the
// files not accepted. Draws one value from the generator per directory entry met.
void scanPictureFolder(const CatalogueContext& k, TextView folder);

// The name test: the path ends like a picture file (case-insensitive, no dot needed); with
// `moreFormats` also like a WebP, HEIC/HEIF or AVIF file.
bool hasPictureEnding(TextView path, bool moreFormats = false);

}  // namespace kolamo
