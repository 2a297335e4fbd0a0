// ImageMagick's converter, which some end-to-end tests make their pictures with: the build looks
// it up on PATH by its Debian name, convert-im6.q16 (a `convert` found earlier on PATH may be
// another program).
#pragma once

#include <string>

namespace kolamo::testing {

// The converter's full path; empty when the build found none on PATH.
inline std::string imageMagickConvert() { return KOLAMO_IMAGEMAGICK_CONVERT; }

}  // namespace kolamo::testing
