/*
 * Fills one table of function pointers per library, opening the shared library at run time and
 * looking up each function by its C name. Both accessors pass their loader to loadedOnce, which
 * keeps the outcome, so callers get either a fully bound table or null.
 */
#include "decode/bmff/bmff_libraries.h"

#include "platform/shared_library.h"

namespace kolamo {
namespace {

// A member added to HeifLibrary needs its own line in this chain: without one it stays null while
// the load still reports success.
bool loadHeif(HeifLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_HEIF_LIBRARY);
  // The null test comes first, so no lookup is tried without a library; the first name that fails
  // ends the chain.
  return lib != nullptr && bindSharedFunction(lib, "heif_context_alloc", l.contextAlloc) &&
         bindSharedFunction(lib, "heif_context_free", l.contextFree) &&
         bindSharedFunction(lib, "heif_context_set_maximum_image_size_limit",
                            l.setMaximumImageSizeLimit) &&
         bindSharedFunction(lib, "heif_context_read_from_memory_without_copy",
                            l.readFromMemoryWithoutCopy) &&
         bindSharedFunction(lib, "heif_context_get_primary_image_handle",
                            l.getPrimaryImageHandle) &&
         bindSharedFunction(lib, "heif_image_handle_get_width", l.handleWidth) &&
         bindSharedFunction(lib, "heif_image_handle_get_height", l.handleHeight) &&
         bindSharedFunction(lib, "heif_image_handle_release", l.handleRelease) &&
         bindSharedFunction(lib, "heif_decoding_options_alloc", l.decodingOptionsAlloc) &&
         bindSharedFunction(lib, "heif_decoding_options_free", l.decodingOptionsFree) &&
         bindSharedFunction(lib, "heif_decode_image", l.decodeImage) &&
         bindSharedFunction(lib, "heif_image_get_plane_readonly", l.planeReadonly) &&
         bindSharedFunction(lib, "heif_image_get_width", l.imageWidth) &&
         bindSharedFunction(lib, "heif_image_get_height", l.imageHeight) &&
         bindSharedFunction(lib, "heif_image_release", l.imageRelease);
}

bool loadAvif(AvifLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_AVIF_LIBRARY);
  // The compiler cannot match a name string to its member, so a wrong pairing would call a
  // function through another's signature.
  return lib != nullptr && bindSharedFunction(lib, "avifDecoderCreate", l.decoderCreate) &&
         bindSharedFunction(lib, "avifDecoderDestroy", l.decoderDestroy) &&
         bindSharedFunction(lib, "avifDecoderSetIOMemory", l.decoderSetIOMemory) &&
         bindSharedFunction(lib, "avifDecoderParse", l.decoderParse) &&
         bindSharedFunction(lib, "avifDecoderNthImageMaxExtent", l.decoderNthImageMaxExtent) &&
         bindSharedFunction(lib, "avifDecoderNextImage", l.decoderNextImage) &&
         bindSharedFunction(lib, "avifRGBImageSetDefaults", l.rgbImageSetDefaults) &&
         bindSharedFunction(lib, "avifImageYUVToRGB", l.imageYUVToRGB);
}

// The table `load` fills, loaded by the first call for this T; null when loading failed.
template <typename T>
const T* loadedOnce(bool (*load)(T&)) {
  static T table{};
  // C++ runs this initialiser once, with other threads waiting for it; a failure is kept too, so
  // later calls do not retry.
  static const T* const loaded = load(table) ? &table : nullptr;
  return loaded;
}

}  // namespace

// T is deduced from the loader's parameter, giving each library its own statics.
const HeifLibrary* heifLibrary() { return loadedOnce(loadHeif); }

const AvifLibrary* avifLibrary() { return loadedOnce(loadAvif); }

}  // namespace kolamo
