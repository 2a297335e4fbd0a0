#!/usr/bin/env bash
# Makes the GIF decoder fixtures in tests/fixtures/gif/, the PNG chunk fixtures in
# tests/fixtures/png_offsets/ and the seed corpora of both fuzz targets. Pictures come from
# ImageMagick; the expected first frame of each GIF is Pillow's decode, written as a binary PPM
# with transparent pixels black. The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
gif="$root/tests/fixtures/gif"
png="$root/tests/fixtures/png_offsets"
mkdir -p "$gif" "$png"
im=convert-im6.q16
py=/usr/bin/python3

# Noise keeps the LZW strings short, so the table fills up and the encoder has to clear it.
"$im" -seed 3 -size 96x64 plasma:red-blue -seed 9 -attenuate 3 +noise Uniform -colors 256 \
  "$gif/static.gif"
"$im" -seed 4 -size 37x29 plasma:green-orange -colors 64 -interlace GIF "$gif/interlaced.gif"
# First frame with a transparent hole; the second frame is smaller and offset.
"$im" -seed 5 -size 24x18 plasma:gold-purple -colors 32 -alpha set -channel A \
  -fx "i>2&&i<10&&j>2&&j<9?0:1" +channel \
  \( -seed 6 -size 10x7 plasma:cyan-red -colors 16 -repage +5+4 \) \
  -set delay 20 -loop 0 "$gif/animated.gif"

"$py" - "$gif" <<'EOF'
import sys
import numpy as np
from PIL import Image

folder = sys.argv[1]
for name in ["static", "interlaced", "animated"]:
    im = Image.open(f"{folder}/{name}.gif")
    im.seek(0)
    assert im.mode == "P", im.mode
    idx = np.array(im)
    pal = np.array(im.getpalette(), dtype=np.uint8).reshape(-1, 3)
    rgb = pal[idx]
    if "transparency" in im.info:
        rgb[idx == im.info["transparency"]] = 0
    h, w = idx.shape
    with open(f"{folder}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.tobytes())
EOF

# ImageMagick writes caNv for -page, never oFFs or vpAg: leave caNv and bKGD out, then insert
# the chunks before IDAT.
"$im" -seed 7 -size 12x9 plasma:teal-pink -strip -define png:exclude-chunk=caNv,bKGD "$png/plain.png"
"$im" -seed 7 -size 12x9 plasma:teal-pink -strip -page 300x200+37+5 "$png/canvas_only.png"
"$py" - "$png/plain.png" "$png/offs_vpag.png" <<'EOF'
import struct, sys, zlib
from PIL import Image

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

src, dst = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
at = data.index(b"IDAT") - 4
extra = chunk(b"oFFs", struct.pack(">iiB", 37, -5, 0)) + chunk(b"vpAg", struct.pack(">IIB", 300, 200, 0))
open(dst, "wb").write(data[:at] + extra + data[at:])
Image.open(dst).load()  # CRCs and layout still valid
EOF

# Seed corpora of the fuzz targets: the fixtures and a few more small files.
corpus="$root/fuzz/corpus"
mkdir -p "$corpus/gif" "$corpus/png_chunks"
cp "$gif/interlaced.gif" "$gif/animated.gif" "$corpus/gif/"
"$im" -seed 1 -size 16x12 plasma:red-blue -colors 8 "$corpus/gif/small.gif"
"$im" -size 3x5 xc:red -interlace GIF "$corpus/gif/interlaced_3x5.gif"
"$im" -seed 2 -size 20x20 plasma: -colors 2 "$corpus/gif/two_colours.gif"
"$im" -seed 3 -size 40x30 plasma: +noise Random -colors 256 "$corpus/gif/noise.gif"
cp "$png/offs_vpag.png" "$png/canvas_only.png" "$corpus/png_chunks/"
"$py" - "$corpus/png_chunks" <<'EOF2'
import struct, sys

def chunk(kind, data, length=None):
    return struct.pack(">I", len(data) if length is None else length) + kind + data + b"\0\0\0\0"

sig = b"\x89PNG\r\n\x1a\n"
with open(f"{sys.argv[1]}/after_idat.png", "wb") as f:
    f.write(sig + chunk(b"IHDR", b"\1" * 13) + chunk(b"IDAT", b"\7" * 20)
            + chunk(b"oFFs", struct.pack(">iiB", -10, 20, 0))
            + chunk(b"vpAg", struct.pack(">IIB", 640, 480, 0)) + chunk(b"IEND", b""))
with open(f"{sys.argv[1]}/huge_length.png", "wb") as f:
    f.write(sig + chunk(b"prIv", b"\0" * 8, 0x7FFFFFF4))
EOF2
