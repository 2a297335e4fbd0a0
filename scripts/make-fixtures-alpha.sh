#!/usr/bin/env bash
# Makes the transparency fixtures in tests/fixtures/alpha/: one small RGBA picture written with
# alpha by ImageMagick and Pillow in every format but PCX, and next to each file that carries
# transparency <name>.alpha.pgm, its alpha as an independent decoder reads it. Files whose extra byte or
# channel is not transparency (and must stay opaque) are made from those by changing the bytes
# that say so; they have no .pgm. The files are committed; rerun to remake them.
#
# The picture is 7x4 with alpha 0, 60, 127, 128, 200 and 255 among distinct colours; the GIF's
# picture has alpha 0 or 255 only, as GIF transparency is all or nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/alpha"
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
rm -rf "$out"
mkdir -p "$out"
im=convert-im6.q16
py=/usr/bin/python3

"$py" - "$src" <<'EOF'
import sys
w, h = 7, 4
alphas = [0, 60, 127, 128, 200, 255]
def picture(binary):
    px = []
    for y in range(h):
        for x in range(w):
            a = alphas[(x + 2 * y) % len(alphas)]
            if binary:
                a = 0 if a < 128 else 255
            px += [40 + 30 * x, 20 + 50 * y, (90 + 37 * x * y) % 256, a]
    return bytes(px)
open(sys.argv[1] + "/rgba.raw", "wb").write(picture(False))
open(sys.argv[1] + "/binary.raw", "wb").write(picture(True))
EOF
"$im" -size 7x4 -depth 8 rgba:"$src/rgba.raw" "PNG32:$src/rgba.png"
"$im" -size 7x4 -depth 8 rgba:"$src/binary.raw" "PNG32:$src/binary.png"

"$im" "$src/binary.png" "$out/gif_transparent.gif"
"$im" "$src/rgba.png" "$out/tga_imagemagick.tga"
"$im" "$src/rgba.png" -compress RLE "$out/tga_imagemagick_rle.tga"
"$im" "$src/rgba.png" -colorspace Gray "$out/tga_grey_alpha.tga"
"$im" "$src/rgba.png" -compress zip -define tiff:alpha=associated "$out/tiff_associated.tif"
"$im" "$src/rgba.png" -compress zip -define tiff:alpha=unassociated \
  -define tiff:rows-per-strip=4 "$out/tiff_unassociated_one_strip.tif"
"$im" "$src/rgba.png" -colorspace Gray -compress lzw "$out/tiff_grey_alpha.tif"
"$im" "$src/rgba.png" "$out/psd_rgba.psd"
"$im" "$src/rgba.png" -colorspace Gray "$out/psd_grey_alpha.psd"

"$py" - "$src" "$out" <<'EOF'
import struct, sys
from PIL import Image
src, out = sys.argv[1], sys.argv[2]
im = Image.open(src + "/rgba.png").convert("RGBA")
im.save(out + "/bmp_pillow.bmp")  # 40-byte header, 32 bits, alpha in the fourth byte
im.save(out + "/tga_pillow.tga")  # bottom-up, with the TGA 2.0 footer
im.save(out + "/tga_pillow_rle.tga", rle=True)
im.save(out + "/tiff_pillow.tif")

def patch(name, new, at, value):
    data = bytearray(open(out + "/" + name, "rb").read())
    data[at:at + len(value)] = value
    open(out + "/" + new, "wb").write(bytes(data))

# Opaque look-alikes: a 32-bit BMP whose fourth bytes are all 0 (a reserved byte, not alpha), a
# 32-bit TGA whose descriptor gives no attribute bits, and a PSD with an extra channel that the
# layer count does not mark as the transparency.
opaque = Image.new("RGBA", im.size)
opaque.putdata([(r, g, b, 0) for r, g, b, _ in im.getdata()])
opaque.save(out + "/bmp_reserved_zero.bmp")
tga = open(out + "/tga_imagemagick.tga", "rb").read()
patch("tga_imagemagick.tga", "tga_no_attribute_bits.tga", 17, bytes([tga[17] & 0xF0]))
psd = open(out + "/psd_rgba.psd", "rb").read()
at = 26
at += 4 + struct.unpack(">I", psd[at:at + 4])[0]  # colour mode data
at += 4 + struct.unpack(">I", psd[at:at + 4])[0]  # image resources
count_at = at + 8  # the layer and mask section's length, the layer info's length, the count
assert struct.unpack(">h", psd[count_at:count_at + 2])[0] == -1
patch("psd_rgba.psd", "psd_extra_channel.psd", count_at, struct.pack(">h", 1))
EOF

# The alpha as ImageMagick decodes it, but for the TGA files as Pillow decodes them: ImageMagick
# 6.9.11 stores its TGA rows top row first while its descriptor says bottom row first, and reads
# them back the same way; Pillow, like our reader, follows the descriptor.
for f in "$out"/*; do
  case "$f" in
    *_reserved_zero.* | *_no_attribute_bits.* | *_extra_channel.* | *.tga) ;;
    *) "$im" "$f[0]" -alpha extract -depth 8 "$f.alpha.pgm" ;;  # the flattened picture
  esac
done
"$py" - "$out" <<'EOF'
import glob, sys
from PIL import Image
for name in sorted(glob.glob(sys.argv[1] + "/*.tga")):
    if "_no_attribute_bits." not in name:
        Image.open(name).convert("RGBA").getchannel("A").save(name + ".alpha.pgm")
EOF
