#!/usr/bin/env bash
# Makes the BMP, PCX, PSD and TGA reader fixtures in tests/fixtures/formats/ and the seed corpora
# of their fuzz targets. Pictures come from ImageMagick (a few from Pillow, where ImageMagick
# cannot write the variant); next to each readable fixture lies <name>.ppm with the pixels it must
# decode to: Pillow's decode where Pillow reads the file, otherwise the source picture the file was
# made from. Where both exist the script checks they agree. Files ImageMagick writes that must be
# refused have no .ppm. The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/formats"
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
mkdir -p "$out"
rm -f "$out"/*.bmp "$out"/*.pcx "$out"/*.psd "$out"/*.tga "$out"/*.ppm
im=convert-im6.q16
py=/usr/bin/python3

# Sources, 21x6: three rows of solid blocks (runs for the RLE writers, some crossing row ends)
# above three rows of noise (literal stretches). 21 pixels make every row need padding in BMP.
"$py" - "$src" <<'EOF'
import random, sys
random.seed(7)
w, h = 21, 6
def pick(colours):
    rows = []
    for y in range(h):
        if y < 3:
            rows.append([colours[(x // 5 + y) % len(colours)] for x in range(w)])
        else:
            rows.append([random.choice(colours) for _ in range(w)])
    return rows
def save(name, rows, grey=False):
    with open(f"{sys.argv[1]}/{name}", "wb") as f:
        f.write(b"P%d\n%d %d\n255\n" % (5 if grey else 6, w, h))
        for row in rows:
            for c in row:
                f.write(bytes([c]) if grey else bytes(c))
rnd = lambda: (random.randrange(256), random.randrange(256), random.randrange(256))
save("rgb.ppm", pick([rnd() for _ in range(120)]))
save("pal12.ppm", pick([rnd() for _ in range(12)]))
save("grey.pgm", pick(list(range(0, 256, 3))), grey=True)
save("mono.pgm", pick([0, 255]), grey=True)
EOF
"$im" "$src/grey.pgm" "$src/grey.ppm"
"$im" "$src/mono.pgm" "$src/mono.ppm"

# name, reference source ("-": Pillow's decode only), then the ImageMagick arguments.
make() {
  local name=$1 source=$2
  shift 2
  "$im" "$@"
  echo "$name $source" >> "$src/list"
}
make bmp_24.bmp rgb.ppm "$src/rgb.ppm" bmp3:"$out/bmp_24.bmp"
make bmp_32.bmp rgb.ppm "$src/rgb.ppm" -alpha on -define bmp3:alpha=true bmp3:"$out/bmp_32.bmp"
make bmp_8.bmp rgb.ppm "$src/rgb.ppm" -type palette -compress none bmp3:"$out/bmp_8.bmp"
make bmp_4.bmp pal12.ppm "$src/pal12.ppm" -type palette -compress none bmp3:"$out/bmp_4.bmp"
make bmp_1.bmp mono.pgm "$src/mono.pgm" -type bilevel bmp3:"$out/bmp_1.bmp"
make bmp_rle8.bmp rgb.ppm "$src/rgb.ppm" -type palette -compress RLE bmp3:"$out/bmp_rle8.bmp"
make bmp_rle8_12.bmp pal12.ppm "$src/pal12.ppm" -type palette -compress RLE bmp3:"$out/bmp_rle8_12.bmp"
make bmp_os2_24.bmp rgb.ppm "$src/rgb.ppm" -define bmp:format=bmp2 "$out/bmp_os2_24.bmp"
make bmp_os2_8.bmp rgb.ppm "$src/rgb.ppm" -type palette -compress none -define bmp:format=bmp2 "$out/bmp_os2_8.bmp"
make bmp_os2_1.bmp mono.pgm "$src/mono.pgm" -type bilevel -define bmp:format=bmp2 "$out/bmp_os2_1.bmp"
# The 124-byte header, to be refused.
"$im" "$src/rgb.ppm" bmp:"$out/refused_v5.bmp"

make pcx_24.pcx rgb.ppm "$src/rgb.ppm" -type truecolor "$out/pcx_24.pcx"
make pcx_8.pcx rgb.ppm "$src/rgb.ppm" -type palette "$out/pcx_8.pcx"
make pcx_8_12.pcx pal12.ppm "$src/pal12.ppm" -type palette "$out/pcx_8_12.pcx"
# ImageMagick writes bilevel and grey pictures as three planes.
make pcx_bilevel.pcx mono.pgm "$src/mono.pgm" -type bilevel "$out/pcx_bilevel.pcx"
make pcx_32.pcx rgb.ppm "$src/rgb.ppm" -alpha on "$out/pcx_32.pcx"

make psd_rgb.psd rgb.ppm "$src/rgb.ppm" -compress none "$out/psd_rgb.psd"
make psd_rgb_rle.psd rgb.ppm "$src/rgb.ppm" -compress RLE "$out/psd_rgb_rle.psd"
make psd_rgba_rle.psd rgb.ppm "$src/rgb.ppm" -alpha on -compress RLE "$out/psd_rgba_rle.psd"
make psd_rgb16.psd rgb.ppm "$src/rgb.ppm" -depth 16 -compress none "$out/psd_rgb16.psd"
make psd_rgb16_rle.psd rgb.ppm "$src/rgb.ppm" -depth 16 -compress RLE "$out/psd_rgb16_rle.psd"
make psd_grey.psd grey.pgm "$src/grey.pgm" -compress none "$out/psd_grey.psd"
make psd_grey_rle.psd grey.pgm "$src/grey.pgm" -compress RLE "$out/psd_grey_rle.psd"
make psd_grey16.psd grey.pgm "$src/grey.pgm" -depth 16 -compress none "$out/psd_grey16.psd"
make psd_cmyk.psd rgb.ppm "$src/rgb.ppm" -colorspace CMYK -compress none "$out/psd_cmyk.psd"
make psd_cmyk_rle.psd rgb.ppm "$src/rgb.ppm" -colorspace CMYK -compress RLE "$out/psd_cmyk_rle.psd"
make psd_indexed.psd pal12.ppm "$src/pal12.ppm" -type palette "$out/psd_indexed.psd"
# The large-document variant (version 2), to be refused; ImageMagick writes every other colour
# space as RGB.
"$im" "$src/rgb.ppm" psb:"$out/refused_psb.psd"

# ImageMagick 6.9.11 stores TGA rows top row first whatever orientation it declares, so a file
# without -orient TopLeft reads upside down by the format's rules; Pillow and netpbm read them
# that way too, and Pillow's decode is the reference here (source "-").
make tga_rgb.tga - "$src/rgb.ppm" -compress none "$out/tga_rgb.tga"
make tga_rgb_rle.tga - "$src/rgb.ppm" -compress RLE "$out/tga_rgb_rle.tga"
make tga_rgba.tga - "$src/rgb.ppm" -alpha on -compress none "$out/tga_rgba.tga"
make tga_pal.tga - "$src/rgb.ppm" -type palette -compress none "$out/tga_pal.tga"
make tga_pal_rle.tga - "$src/pal12.ppm" -type palette -compress RLE "$out/tga_pal_rle.tga"
make tga_grey.tga - "$src/grey.pgm" -compress none "$out/tga_grey.tga"
make tga_grey_rle.tga - "$src/grey.pgm" -compress RLE "$out/tga_grey_rle.tga"
# The orientation pair: both must read as the source.
make tga_top_down.tga rgb.ppm "$src/rgb.ppm" -orient TopLeft -compress none "$out/tga_top_down.tga"
make tga_bottom_up.tga rgb.ppm "$src/rgb.ppm" -flip -compress none "$out/tga_bottom_up.tga"
make tga_right_to_left.tga - "$src/rgb.ppm" -orient TopRight -compress none "$out/tga_right_to_left.tga"

"$py" - "$src" "$out" <<'EOF'
import os, sys
import numpy as np
from PIL import Image

src, out = sys.argv[1], sys.argv[2]

# Pillow writes the 1-bit mono and the 8-bit greyscale PCX that ImageMagick does not.
Image.open(f"{src}/mono.pgm").convert("1").save(f"{out}/pcx_1.pcx")
Image.open(f"{src}/grey.pgm").save(f"{out}/pcx_grey.pcx")
entries = [line.split() for line in open(f"{src}/list")]
entries += [["pcx_1.pcx", "mono.ppm"], ["pcx_grey.pcx", "grey.ppm"]]

def load(path):
    return np.array(Image.open(path).convert("RGB"))

for name, source in entries:
    expected = None if source == "-" else load(f"{src}/{source}")
    try:
        pillow = load(f"{out}/{name}")
    except Exception:
        pillow = None
    if pillow is not None and expected is not None:
        assert pillow.shape == expected.shape and (pillow == expected).all(), name
    ref = pillow if pillow is not None else expected
    assert ref is not None, name
    h, w, _ = ref.shape
    with open(f"{out}/{os.path.splitext(name)[0]}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(ref.astype(np.uint8).tobytes())
EOF

# Seed corpora of the fuzz targets: the fixtures of each kind.
for kind in bmp pcx psd tga; do
  mkdir -p "$root/fuzz/corpus/$kind"
  rm -f "$root/fuzz/corpus/$kind"/*."$kind"
  cp "$out"/*."$kind" "$root/fuzz/corpus/$kind/"
done
