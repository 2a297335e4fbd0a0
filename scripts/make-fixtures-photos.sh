#!/usr/bin/env bash
# Makes the photo fixtures in tests/fixtures/photos/, written by Pillow:
# - orient_N.jpg, orient_N.png, orient_N.tif for the orientation tags 1 to 8: the same upright
#   picture stored as the tag says a camera stored it (so that turning it by the tag shows it
#   upright), the tag in the JPEG's EXIF, the PNG's eXIf chunk and the TIFF's directory. Beside
#   each JPEG and PNG goes FILE.ppm, the stored pixels as Pillow decodes them, and
#   FILE.upright.ppm, the picture after Pillow's own exif_transpose (the same for every N).
#   Pillow turns a TIFF by its tag as it loads it, so for TIFF FILE.upright.ppm is the upright
#   picture the files were made from.
# - p3.jpg, p3.png, p3.tif, adobergb.jpg: a picture with a Display P3 or an Adobe RGB (1998)
#   profile embedded; FILE.srgb.ppm holds the pixels Pillow's ImageCms converts to sRGB. The
#   profiles themselves (display-p3.icc, adobe-rgb.icc) are made with Little CMS from their
#   published primaries, white point and curves.
# - broken_profile.jpg: a JPEG whose embedded profile is not a profile; FILE.ppm its pixels.
# The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/photos"
mkdir -p "$out"
rm -f "$out"/*.jpg "$out"/*.png "$out"/*.tif "$out"/*.ppm "$out"/*.icc
bash "$root/scripts/install-packages.sh" python3-pil liblcms2-2

/usr/bin/python3 - "$out" <<'PY'
import ctypes, io, sys
from PIL import Image, ImageCms, ImageOps

out = sys.argv[1]

# --- ICC profiles from Little CMS: primaries, D65 and the curve of each colour space.
lcms = ctypes.CDLL("liblcms2.so.2")
class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]
lcms.cmsBuildGamma.restype = ctypes.c_void_p
lcms.cmsBuildGamma.argtypes = [ctypes.c_void_p, ctypes.c_double]
lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
lcms.cmsBuildParametricToneCurve.argtypes = [ctypes.c_void_p, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_double)]
lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
lcms.cmsCreateRGBProfile.argtypes = [ctypes.POINTER(XyY), ctypes.POINTER(XyY * 3),
                                     ctypes.POINTER(ctypes.c_void_p * 3)]
lcms.cmsSaveProfileToFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]

def make_profile(path, primaries, curve):
    white = XyY(0.3127, 0.3290, 1.0)
    prim = (XyY * 3)(*[XyY(x, y, 1.0) for x, y in primaries])
    curves = (ctypes.c_void_p * 3)(curve, curve, curve)
    p = lcms.cmsCreateRGBProfile(ctypes.byref(white), ctypes.byref(prim), ctypes.byref(curves))
    assert p and lcms.cmsSaveProfileToFile(p, path.encode())
    lcms.cmsCloseProfile(p)
    return open(path, "rb").read()

srgb_params = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
srgb_curve = lcms.cmsBuildParametricToneCurve(None, 4, srgb_params)
p3 = make_profile(f"{out}/display-p3.icc",
                  [(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)], srgb_curve)
adobe = make_profile(f"{out}/adobe-rgb.icc",
                     [(0.640, 0.330), (0.210, 0.710), (0.150, 0.060)],
                     lcms.cmsBuildGamma(None, 563 / 256))

def ppm(img, path):
    img.convert("RGB").save(path, format="PPM")

# --- The upright picture: 6 x 4 blocks of 6 x 5 pixels, every block its own colour, so any
# turn or mirror shows.
def upright():
    img = Image.new("RGB", (36, 20))
    for by in range(4):
        for bx in range(6):
            colour = (40 * bx + 20, 60 * by + 30, 255 - 35 * bx - 20 * by)
            for y in range(5):
                for x in range(6):
                    img.putpixel((bx * 6 + x, by * 5 + y), colour)
    return img

# What a camera stores for each tag: the inverse of the turn that shows it upright.
stored_for = {
    1: None, 2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM, 5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90, 7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}
base = upright()
for n, method in stored_for.items():
    stored = base if method is None else base.transpose(method)
    exif = Image.Exif()
    exif[0x0112] = n
    stored.save(f"{out}/orient_{n}.jpg", quality=98, subsampling=0, exif=exif.tobytes())
    stored.save(f"{out}/orient_{n}.png", exif=exif.tobytes())
    stored.save(f"{out}/orient_{n}.tif", tiffinfo={274: n})
    for ext in ("jpg", "png"):
        name = f"{out}/orient_{n}.{ext}"
        img = Image.open(name)
        assert img.getexif().get(0x0112) == n, name
        ppm(img, name + ".ppm")
        ppm(ImageOps.exif_transpose(Image.open(name)), name + ".upright.ppm")
    assert Image.open(f"{out}/orient_{n}.tif").tag_v2.get(274) == n
    ppm(base, f"{out}/orient_{n}.tif.upright.ppm")

# --- Colour profiles: saturated colours, where the spaces differ most, and greys.
def colourful():
    img = Image.new("RGB", (32, 24))
    for y in range(24):
        for x in range(32):
            img.putpixel((x, y), (x * 8, y * 11, 255 - x * 4 - y * 4) if y < 18 else
                                 (x * 8, x * 8, x * 8))
    return img

srgb = ImageCms.createProfile("sRGB")
pic = colourful()
for name, profile, ext in (("p3", p3, "jpg"), ("p3", p3, "png"), ("p3", p3, "tif"),
                           ("adobergb", adobe, "jpg")):
    path = f"{out}/{name}.{ext}"
    options = {"quality": 98, "subsampling": 0} if ext == "jpg" else {}
    pic.save(path, icc_profile=profile, **options)
    img = Image.open(path)
    assert img.info.get("icc_profile") == profile, path
    source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    converted = ImageCms.profileToProfile(img, source, srgb,
                                          renderingIntent=ImageCms.Intent.PERCEPTUAL,
                                          outputMode="RGB")
    ppm(converted, path + ".srgb.ppm")
    ppm(Image.open(path), path + ".ppm")

pic.save(f"{out}/broken_profile.jpg", quality=98, subsampling=0,
         icc_profile=b"not a colour profile" * 8)
ppm(Image.open(f"{out}/broken_profile.jpg"), f"{out}/broken_profile.jpg.ppm")
PY
