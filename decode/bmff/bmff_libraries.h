// libheif and libavif, opened at the first HEIF or AVIF file rather than when the program starts:
// with the HEVC and AV1 codecs they pull in, they are most of the libraries the program would
// otherwise load before its first line. Each table holds the functions our readers call.
#pragma once

#include <avif/avif.h>
#include <libheif/heif.h>

namespace kolamo {

struct HeifLibrary {
  decltype(&heif_context_alloc) contextAlloc;
  decltype(&heif_context_free) contextFree;
  decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit;
  decltype(&heif_context_read_from_memory_without_copy) readFromMemoryWithoutCopy;
  decltype(&heif_context_get_primary_image_handle) getPrimaryImageHandle;
  decltype(&heif_image_handle_get_width) handleWidth;
  decltype(&heif_image_handle_get_height) handleHeight;
  decltype(&heif_image_handle_release) handleRelease;
  decltype(&heif_decoding_options_alloc) decodingOptionsAlloc;
  decltype(&heif_decoding_options_free) decodingOptionsFree;
  decltype(&heif_decode_image) decodeImage;
  decltype(&heif_image_get_plane_readonly) planeReadonly;
  decltype(&heif_image_get_width) imageWidth;
  decltype(&heif_image_get_height) imageHeight;
  decltype(&heif_image_release) imageRelease;
};

struct AvifLibrary {
  decltype(&avifDecoderCreate) decoderCreate;
  decltype(&avifDecoderDestroy) decoderDestroy;
  decltype(&avifDecoderSetIOMemory) decoderSetIOMemory;
  decltype(&avifDecoderParse) decoderParse;
  decltype(&avifDecoderNthImageMaxExtent) decoderNthImageMaxExtent;
  decltype(&avifDecoderNextImage) decoderNextImage;
  decltype(&avifRGBImageSetDefaults) rgbImageSetDefaults;
  decltype(&avifImageYUVToRGB) imageYUVToRGB;
};

// The library's functions, loaded by the first call (from any thread); null when the library or
// one of its functions cannot be found, after which its files fail as ReadError::unsupported.
const HeifLibrary* heifLibrary();
const AvifLibrary* avifLibrary();

}  // namespace kolamo
