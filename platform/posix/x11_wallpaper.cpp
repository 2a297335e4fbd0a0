#include "platform/posix/x11_wallpaper.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

#include "platform/bmp_file.h"
#include "platform/picture_limits.h"
#include "platform/posix/x11_errors.h"
#include "platform/posix/x11_image.h"

namespace kolamo {
namespace {

constexpr int32_t kMaxPixmapSide = 32767;  // the protocol's 16-bit sizes, signed in requests

// Little-endian fields at fixed offsets; a read past the end fails.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool u16(size_t at, uint32_t& value) const { return read(at, 2, value); }
  bool u32(size_t at, uint32_t& value) const { return read(at, 4, value); }

 private:
  bool read(size_t at, size_t n, uint32_t& value) const {
    if (at > bytes_.size() || bytes_.size() - at < n) return false;
    value = 0;
    for (size_t i = n; i-- > 0;) value = (value << 8) | bytes_[at + i];
    return true;
  }
  std::span<const uint8_t> bytes_;
};

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t dataOffset = 0;
  uint64_t rowSize = 0;
};

// Everything but the pixels, checked against the file size before anything is allocated.
bool readBmpLayout(std::span<const uint8_t> file, BmpLayout& layout) {
  const FieldReader in(file);
  uint32_t offset = 0, headerSize = 0, width = 0, height = 0, planes = 0, bits = 0, compression = 0;
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') return false;
  if (!in.u32(10, offset) || !in.u32(14, headerSize) || !in.u32(18, width) || !in.u32(22, height) ||
      !in.u16(26, planes) || !in.u16(28, bits) || !in.u32(30, compression)) {
    return false;
  }
  if (headerSize < kBmpInfoHeaderBytes || planes != 1 || bits != 24 || compression != 0)
    return false;
  // A negative height (a top-down file, which we never write) fails the side limit too.
  if (width == 0 || height == 0 || width > kMaxPixmapSide || height > kMaxPixmapSide) return false;
  if (uint64_t(width) * height > kMaxPicturePixels) return false;
  layout.width = static_cast<int32_t>(width);
  layout.height = static_cast<int32_t>(height);
  layout.dataOffset = offset;
  layout.rowSize = bmpRowSize(static_cast<int32_t>(width), 24);
  if (layout.dataOffset < kBmpFileHeaderBytes + headerSize) return false;
  return layout.dataOffset + layout.rowSize * height <= file.size();
}

std::optional<Pixmap> readPixmapProperty(::Display* x, Window root, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Pixmap> pixmap;
  if (XGetWindowProperty(x, root, property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                         &after, &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1 && data != nullptr) {
    pixmap = *reinterpret_cast<const Pixmap*>(data);  // format 32 items arrive as longs
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

// A previous setter that left both properties naming one pixmap kept it alive with
// RetainPermanent; killing that client's resources frees it. Errors here are not ours to report.
void freeRetainedRootPixmap(::Display* x, Window root) {
  const Atom rootId = XInternAtom(x, "_XROOTPMAP_ID", True);
  const Atom esetrootId = XInternAtom(x, "ESETROOT_PMAP_ID", True);
  if (rootId == None || esetrootId == None) return;
  const std::optional<Pixmap> shown = readPixmapProperty(x, root, rootId);
  const std::optional<Pixmap> retained = readPixmapProperty(x, root, esetrootId);
  // Killing resource 0 would be AllTemporary: every client closed with RetainTemporary.
  if (shown && retained && *shown == *retained && *retained != None) XKillClient(x, *retained);
  XSync(x, False);
}

void setPixmapProperty(::Display* x, Window root, const char* name, Pixmap pixmap) {
  const Atom atom = XInternAtom(x, name, False);
  XChangeProperty(x, root, atom, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pixmap), 1);
}

// On the connection that is to be closed with RetainPermanent: the pixmap, drawn and shown.
bool showOnRoot(::Display* x, const RgbPicture& picture) {
  const int screen = DefaultScreen(x);
  const Window root = RootWindow(x, screen);
  Visual* visual = DefaultVisual(x, screen);
  const int depth = DefaultDepth(x, screen);
  if (!canDrawRgbOn(visual, depth)) return false;
  XErrorTrap drawing(x);
  const Pixmap pixmap =
      XCreatePixmap(x, root, static_cast<unsigned>(picture.width),
                    static_cast<unsigned>(picture.height), static_cast<unsigned>(depth));
  const size_t rowBytes = size_t(picture.width) * 3;
  if (!putRgb(x, pixmap, visual, depth, 0, 0, picture.width, picture.height, picture.rgb.data(),
              rowBytes) ||
      drawing.failed()) {
    return false;
  }
  freeRetainedRootPixmap(x, root);
  XErrorTrap showing(x);
  setPixmapProperty(x, root, "_XROOTPMAP_ID", pixmap);
  setPixmapProperty(x, root, "ESETROOT_PMAP_ID", pixmap);
  XSetWindowBackgroundPixmap(x, root, pixmap);
  XClearWindow(x, root);
  if (showing.failed()) return false;
  XSetCloseDownMode(x, RetainPermanent);
  return !showing.failed();
}

}  // namespace

bool parseWallpaperBmp(std::span<const uint8_t> file, RgbPicture& picture) {
  BmpLayout layout;
  if (!readBmpLayout(file, layout)) return false;
  const size_t w = size_t(layout.width);
  picture.width = layout.width;
  picture.height = layout.height;
  picture.rgb.resize(w * size_t(layout.height) * 3);
  for (int32_t row = 0; row < layout.height; ++row) {
    // The last row of the picture comes first in the file.
    const uint8_t* src =
        file.data() + layout.dataOffset + layout.rowSize * uint64_t(layout.height - 1 - row);
    uint8_t* dst = picture.rgb.data() + size_t(row) * w * 3;
    for (size_t col = 0; col < w; ++col, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return true;
}

bool publishRootPicture(const char* displayName, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != size_t(picture.width) * size_t(picture.height) * 3) {
    return false;
  }
  bool lost = false;
  ::Display* x = openDisplayQuietly(displayName, &lost);
  if (x == nullptr) return false;
  const bool shown = showOnRoot(x, picture);
  XCloseDisplay(x);  // frees the pixmap unless RetainPermanent was set
  return shown && !lost;
}

}  // namespace kolamo
