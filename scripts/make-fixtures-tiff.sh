#!/usr/bin/env bash
# Makes the TIFF layout fixtures in tests/fixtures/tiff/: the layouts that go through libtiff's
# RGBA conversion (palette, YCbCr, tiles, alpha, planes, sub-byte and 16-bit samples, every
# orientation), written by ImageMagick, by libtiff's tiffcp, and byte by byte by Python where
# neither writes the layout (subsampled YCbCr without JPEG, files cut inside their tiles, a
# damaged JPEG strip).
# Beside each picture FILE goes FILE.ppm, the RGB of libtiff's conversion of the whole image
# (tiff2rgba, top row first, alpha left out); the files cut short (*_cut*.tif) fail to read and
# have none.
# Pillow checks the simple layouts against the same pixels. The files are committed; rerun to
# remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/tiff"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/scripts/install-packages.sh" libtiff-tools
mkdir -p "$out"
rm -f "$out"/*.tif "$out"/*.ppm
im=convert-im6.q16
py=/usr/bin/python3

# 37 x 29: every 16 x 16 tile layout has clipped tiles on the right and at the bottom.
src=(-seed 5 -size 37x29 plasma:green-orange)
rgb=("${src[@]}" -depth 8)
# Alpha in seven steps from 0 to 1, varying along every row and column.
alpha=(-alpha set -channel A -fx '(i+j)%7/6' +channel)
tiles=(-define tiff:tile-geometry=16x16)
strips5=(-define tiff:rows-per-strip=5)

"$im" "${rgb[@]}" -type Palette -colors 200 "${strips5[@]}" -compress LZW "$out/palette8.tif"
"$im" "${rgb[@]}" -type Palette -colors 200 -compress Zip "$out/palette8_one_strip.tif"
"$im" "${rgb[@]}" -colors 16 -type Palette -depth 4 -compress None "$out/palette4.tif"
"$im" "${rgb[@]}" -type Palette -colors 100 "${tiles[@]}" -compress LZW "$out/palette8_tiled.tif"
# ImageMagick's 4-bit tiles hold stray bits; tiffcp tiles the strips it wrote.
tiffcp -t -w 16 -l 16 "$out/palette4.tif" "$out/palette4_tiled.tif"
"$im" "${rgb[@]}" -type TrueColor "${tiles[@]}" -compress Zip "$out/rgb_tiled.tif"
"$im" "${src[@]}" -depth 16 -type TrueColor "${tiles[@]}" -compress Zip "$out/rgb16_tiled.tif"
"$im" "${rgb[@]}" -type TrueColor -compress None "$work/rgb.tif"
"$im" "${rgb[@]}" -colorspace YCbCr -compress None "$out/ycbcr_plain.tif"
tiffcp -c jpeg:90 -r 16 "$work/rgb.tif" "$out/ycbcr_jpeg.tif"
tiffcp -c jpeg:90 -t -w 16 -l 16 "$work/rgb.tif" "$out/ycbcr_jpeg_tiled.tif"
"$im" "${rgb[@]}" "${alpha[@]}" "${strips5[@]}" -compress LZW "$out/rgba_unassociated.tif"
"$im" "${rgb[@]}" "${alpha[@]}" -define tiff:alpha=associated "${strips5[@]}" -compress LZW \
  "$out/rgba_associated.tif"
"$im" "${src[@]}" "${alpha[@]}" -depth 16 -compress Zip "$out/rgba16_unassociated.tif"
"$im" "${src[@]}" "${alpha[@]}" -depth 16 -define tiff:alpha=associated "${tiles[@]}" \
  -compress Zip "$out/rgba16_associated_tiled.tif"
"$im" "${rgb[@]}" "${alpha[@]}" -interlace Plane "${strips5[@]}" -compress None \
  "$out/rgba_planes.tif"
tiffcp -p separate -t -w 16 -l 16 "$out/rgba_planes.tif" "$out/rgba_planes_tiled.tif"
"$im" "${rgb[@]}" -colorspace Gray "${alpha[@]}" -compress None "$out/greya.tif"
"$im" "${rgb[@]}" -colorspace Gray -depth 2 -compress None "$out/grey2.tif"
"$im" "${rgb[@]}" -monochrome -compress Group4 "$out/bilevel_g4.tif"
"$im" "${src[@]}" -colorspace Gray -depth 16 "${tiles[@]}" -compress None "$out/grey16_tiled.tif"
"$im" "${rgb[@]}" -colorspace CMYK "${tiles[@]}" -compress None "$out/cmyk_tiled.tif"
"$im" "${src[@]}" -depth 16 -interlace Plane "${tiles[@]}" -compress Zip \
  "$out/rgb16_planes_tiled.tif"
"$im" "${rgb[@]}" -colorspace Lab -compress None "$out/cielab.tif"
"$im" "${src[@]}" -depth 16 -colorspace Lab -compress None "$out/cielab16.tif"
# ImageMagick writes separate planes of RGB only; tiffcp separates the others.
"$im" "${rgb[@]}" -colorspace CMYK -compress None "$work/cmyk.tif"
"$im" "${rgb[@]}" -colorspace Gray "${alpha[@]}" "${strips5[@]}" -compress None "$work/greya.tif"
tiffcp -p separate "$out/ycbcr_plain.tif" "$out/ycbcr_planes.tif"
tiffcp -p separate "$work/cmyk.tif" "$out/cmyk_planes.tif"
tiffcp -p separate "$work/greya.tif" "$out/greya_planes.tif"
# The Orientation tag alone: the pixels stay as stored, the reader turns them.
for o in TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom; do
  "$im" "${rgb[@]}" -type TrueColor "${strips5[@]}" -orient "$o" -compress None \
    "$out/orient_${o,,}.tif"
done
"$im" "${rgb[@]}" -type Palette -colors 100 "${tiles[@]}" -orient BottomRight -compress LZW \
  "$out/palette8_tiled_orient_bottomright.tif"
"$im" "${rgb[@]}" "${alpha[@]}" -interlace Plane "${tiles[@]}" -orient BottomLeft \
  -compress None "$out/rgba_planes_tiled_orient_bottomleft.tif"

"$py" - "$out" <<'EOF'
import struct, sys
out = sys.argv[1]

def tiff(width, height, tags, pieces, tile=None):
    """A little-endian TIFF with its directory first and its strips or tiles after it, in order.
    tags: (tag, type, values) besides the size and the piece offsets and byte counts."""
    entries = [(256, 4, [width]), (257, 4, [height])] + tags
    n = len(pieces)
    if tile:
        entries += [(322, 4, [tile[0]]), (323, 4, [tile[1]]), (324, 4, [0] * n), (325, 4, [0] * n)]
    else:
        entries += [(273, 4, [0] * n), (279, 4, [0] * n)]
    entries.sort()
    size = {3: 2, 4: 4}
    ifd_bytes = 2 + 12 * len(entries) + 4
    extra_at = 8 + ifd_bytes
    extras = []  # (entry index, bytes) of the values that do not fit in four bytes
    for i, (tag, kind, values) in enumerate(entries):
        if size[kind] * len(values) > 4:
            extras.append(i)
    extra_size = sum(size[entries[i][1]] * len(entries[i][2]) for i in extras)
    data_at = extra_at + extra_size
    offsets, at = [], data_at
    for p in pieces:
        offsets.append(at)
        at += len(p)
    counts = [len(p) for p in pieces]
    for i, (tag, kind, values) in enumerate(entries):
        if tag in (273, 324):
            entries[i] = (tag, kind, offsets)
        if tag in (279, 325):
            entries[i] = (tag, kind, counts)
    head = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    blob, extra_pos = b"", extra_at
    for i, (tag, kind, values) in enumerate(entries):
        raw = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if len(raw) > 4:
            head += struct.pack("<HHII", tag, kind, len(values), extra_pos)
            blob += raw
            extra_pos += len(raw)
        else:
            head += struct.pack("<HHI", tag, kind, len(values)) + raw.ljust(4, b"\x00")
    return head + struct.pack("<I", 0) + blob + b"".join(pieces)

def ycbcr_blocks(width, rows, first_row, hs, vs):
    """Uncompressed subsampled YCbCr: per block hs x vs luma samples, then Cb and Cr."""
    data = bytearray()
    for by in range(first_row, first_row + rows, vs):
        for bx in range(0, width, hs):
            for y in range(by, by + vs):
                for x in range(bx, bx + hs):
                    data.append((x * 7 + y * 5) % 256)
            data += bytes([(bx * 11 + by * 3) % 256, (255 - bx * 5 - by * 9) % 256])
    return bytes(data)

def ycbcr_tags(hs, vs):
    return [(258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [6]), (277, 3, [3]), (284, 3, [1]),
            (530, 3, [hs, vs])]

# 2 x 2 in strips of 6 rows (29 rows: the last strip ends half a block early).
w, h, rows = 37, 29, 6
strips = [ycbcr_blocks(w, min(rows, h - y), y, 2, 2) for y in range(0, h, rows)]
open(f"{out}/ycbcr22.tif", "wb").write(
    tiff(w, h, ycbcr_tags(2, 2) + [(278, 4, [rows])], strips))

# 4 x 2 in 16 x 16 tiles, each tile holding its whole 16 x 16 area.
def tile_blocks(tx, ty, hs, vs):
    data = bytearray()
    for by in range(ty, ty + 16, vs):
        for bx in range(tx, tx + 16, hs):
            for y in range(by, by + vs):
                for x in range(bx, bx + hs):
                    data.append((x * 7 + y * 5) % 256)
            data += bytes([(bx * 11 + by * 3) % 256, (255 - bx * 5 - by * 9) % 256])
    return bytes(data)

tiles = [tile_blocks(tx, ty, 4, 2) for ty in range(0, h, 16) for tx in range(0, w, 16)]
open(f"{out}/ycbcr42_tiled.tif", "wb").write(
    tiff(w, h, ycbcr_tags(4, 2), tiles, tile=(16, 16)))

# An 8-bit palette in 16 x 16 tiles, cut short inside its fifth tile, and inside its first.
cmap = [(i * 257) for i in range(256)] + [((255 - i) * 257) for i in range(256)] + \
       [((i * 3) % 256 * 257) for i in range(256)]
pal_tags = [(258, 3, [8]), (259, 3, [1]), (262, 3, [3]), (277, 3, [1]), (320, 3, cmap)]
tiles = [bytes((x * 3 + y * 5 + t * 40) % 256 for y in range(16) for x in range(16))
         for t in range(6)]
whole = tiff(w, h, pal_tags, tiles, tile=(16, 16))
end = len(whole) - 2 * 256
open(f"{out}/palette8_tiled_cut.tif", "wb").write(whole[:end + 100])
open(f"{out}/palette8_tiled_cut_first.tif", "wb").write(whole[:len(whole) - 6 * 256 + 100])

# The JPEG strips with the second half of the second one zeroed: libjpeg fills in what it
# cannot decode, and the conversion succeeds.
from PIL import Image
data = bytearray(open(f"{out}/ycbcr_jpeg.tif", "rb").read())
tags = Image.open(f"{out}/ycbcr_jpeg.tif").tag_v2
at, count = tags[273][1], tags[279][1]
data[at + count // 2:at + count] = bytes(count - count // 2)
open(f"{out}/ycbcr_jpeg_damaged.tif", "wb").write(data)
EOF

# The references: libtiff's conversion of the whole image, as RGB.
for f in "$out"/*.tif; do
  [[ $f == *_cut*.tif ]] && continue
  tiff2rgba -n -c none "$f" "$work/ref.tif"
  "$py" - "$work/ref.tif" "$f.ppm" <<'EOF'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.mode == "RGB", im.mode
with open(sys.argv[2], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % im.size)
    f.write(im.tobytes())
EOF
done

# Pillow, a decoder of its own, reads the same pixels where it handles the layout the same way.
"$py" - "$out" <<'EOF'
import sys
from PIL import Image
out = sys.argv[1]
for name in ["palette8", "palette8_one_strip", "palette4", "palette8_tiled", "palette4_tiled",
             "rgb_tiled", "grey2", "bilevel_g4"]:
    ppm = open(f"{out}/{name}.tif.ppm", "rb").read().split(b"\n", 3)[3]
    got = Image.open(f"{out}/{name}.tif").convert("RGB").tobytes()
    assert got == ppm, name
EOF
ls "$out"
