#include "decode/bmff/bmff_libraries.h"

#include "platform/shared_library.h"

namespace kolamo {
namespace {

// Sets `f` to the library's function `name`; false when the library has none.
template <typename F>
bool bind(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(sharedLibraryFunction(library, name));
  return f != nullptr;
}

bool loadHeif(HeifLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_HEIF_LIBRARY);
  return lib != nullptr && bind(lib, "heif_context_alloc", l.contextAlloc) &&
         bind(lib, "heif_context_free", l.contextFree) &&
         bind(lib, "heif_context_set_maximum_image_size_limit", l.setMaximumImageSizeLimit) &&
         bind(lib, "heif_context_read_from_memory_without_copy", l.readFromMemoryWithoutCopy) &&
         bind(lib, "heif_context_get_primary_image_handle", l.getPrimaryImageHandle) &&
         bind(lib, "heif_image_handle_get_width", l.handleWidth) &&
         bind(lib, "heif_image_handle_get_height", l.handleHeight) &&
         bind(lib, "heif_image_handle_release", l.handleRelease) &&
         bind(lib, "heif_decoding_options_alloc", l.decodingOptionsAlloc) &&
         bind(lib, "heif_decoding_options_free", l.decodingOptionsFree) &&
         bind(lib, "heif_decode_image", l.decodeImage) &&
         bind(lib, "heif_image_get_plane_readonly", l.planeReadonly) &&
         bind(lib, "heif_image_get_width", l.imageWidth) &&
         bind(lib, "heif_image_get_height", l.imageHeight) &&
         bind(lib, "heif_image_release", l.imageRelease);
}

bool loadAvif(AvifLibrary& l) {
  void* lib = openSharedLibrary(KOLAMO_AVIF_LIBRARY);
  return lib != nullptr && bind(lib, "avifDecoderCreate", l.decoderCreate) &&
         bind(lib, "avifDecoderDestroy", l.decoderDestroy) &&
         bind(lib, "avifDecoderSetIOMemory", l.decoderSetIOMemory) &&
         bind(lib, "avifDecoderParse", l.decoderParse) &&
         bind(lib, "avifDecoderNthImageMaxExtent", l.decoderNthImageMaxExtent) &&
         bind(lib, "avifDecoderNextImage", l.decoderNextImage) &&
         bind(lib, "avifRGBImageSetDefaults", l.rgbImageSetDefaults) &&
         bind(lib, "avifImageYUVToRGB", l.imageYUVToRGB);
}

}  // namespace

const HeifLibrary* heifLibrary() {
  static const HeifLibrary* const loaded = [] {
    static HeifLibrary l{};
    return loadHeif(l) ? &l : nullptr;
  }();
  return loaded;
}

const AvifLibrary* avifLibrary() {
  static const AvifLibrary* const loaded = [] {
    static AvifLibrary l{};
    return loadAvif(l) ? &l : nullptr;
  }();
  return loaded;
}

}  // namespace kolamo
