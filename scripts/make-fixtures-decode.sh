#!/usr/bin/env bash
# Makes the PNG, JPEG and TIFF fixtures in tests/fixtures/decode/. The pixels are written by
# Python as PAM/PPM sources, encoded by ImageMagick, and checked back with Pillow. Beside each
# picture FILE goes FILE.ppm, the RGB the decoder must deliver (computed here from the sources:
# transparency blended onto the background, 16-bit samples cut to their high byte), and for
# pictures with transparency FILE.pink.ppm, the result with pinkalpha. The files are committed;
# rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/decode"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.jpg "$out"/*.tif "$out"/*.ppm
im=convert-im6.q16
py=/usr/bin/python3
# No dates (they change every run); bKGD only where a fixture asks for it.
png=(-define png:exclude-chunk=date,time,bKGD)

"$py" - "$work" <<'EOF'
import sys
work = sys.argv[1]

def pam(name, w, h, depth, maxval, rows):
    kind = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    data = bytearray()
    for row in rows:
        for px in row:
            for v in (px if isinstance(px, tuple) else (px,)):
                data += v.to_bytes(2 if maxval > 255 else 1, "big")
    head = f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL {maxval}\nTUPLTYPE {kind}\nENDHDR\n"
    open(f"{work}/{name}.pam", "wb").write(head.encode() + data)

colours = [[(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)],
           [(240, 230, 220), (12, 34, 56), (200, 100, 50), (128, 128, 128)],
           [(1, 2, 3), (254, 253, 252), (77, 177, 27), (90, 10, 240)]]
alphas = [[0, 127, 128, 255], [255, 64, 192, 1], [254, 0, 128, 200]]
pam("rgb8", 4, 3, 3, 255, colours)
pam("rgba8", 4, 3, 4, 255, [[c + (a,) for c, a in zip(cr, ar)] for cr, ar in zip(colours, alphas)])
pam("gradient", 8, 8, 3, 255, [[(x * 32, y * 32, 255 - x * 16 - y * 8) for x in range(8)] for y in range(8)])
# Palette picture: binary transparency, so the encoder keeps it as PLTE + tRNS.
R, G, B, W, T = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255), (0, 0, 0, 0)
pam("palette", 4, 3, 4, 255, [[R, T, B, T], [G, W, T, B], [B, R, G, W]])
pam("grey1", 8, 2, 1, 255, [[0, 255, 255, 0, 255, 0, 0, 255], [255, 255, 0, 0, 0, 255, 0, 255]])
pam("grey2", 4, 3, 1, 255, [[0, 85, 170, 255], [255, 170, 85, 0], [85, 85, 170, 0]])
pam("grey4", 4, 3, 1, 255, [[17 * i for i in range(r * 4, r * 4 + 4)] for r in range(3)])
pam("grey8", 4, 3, 1, 255, [[0, 1, 2, 127], [128, 200, 254, 255], [3, 60, 90, 180]])
# Low bytes that differ from the high ones, so a cut and a rounding to 8 bits differ.
pam("grey16", 4, 3, 1, 65535, [[0x0000, 0x00FF, 0x12FF, 0x8000], [0x80FF, 0xFFFF, 0x7F80, 0x0100],
                               [0xABCD, 0x5555, 0xFF00, 0x0001]])
pam("rgb16", 4, 3, 3, 65535, [[(0x12FF, 0x3401, 0xFE80), (0x00FF, 0xFFFF, 0x8080), (0x7FFF, 0x8001, 0x0000), (0xFFFF, 0x0000, 0x1234)],
                              [(0xA0A1, 0xB0B2, 0xC0C3), (0x01FF, 0x02FE, 0x03FD), (0x4444, 0x5555, 0x6666), (0x10F0, 0x20E0, 0x30D0)],
                              [(0xEEEE, 0xDDDD, 0xCCCC), (0x0102, 0x0304, 0x0506), (0xF0F0, 0x0F0F, 0xFF00), (0x8000, 0x8000, 0x8000)]])
pam("greya8", 4, 3, 2, 255, [[(10, 0), (200, 255), (100, 128), (50, 127)],
                             [(255, 1), (0, 254), (30, 64), (220, 192)],
                             [(90, 0), (91, 255), (92, 128), (93, 200)]])
# 8x8 blocks of one colour each: every DCT block is flat, so the JPEG loss is only rounding.
def blocks(cols):
    return [[cols[(y // 8) * 2 + x // 8] for x in range(16)] for y in range(16)]
pam("blocks", 16, 16, 3, 255, blocks([(255, 0, 0), (0, 128, 255), (255, 255, 255), (40, 200, 90)]))
pam("greyblocks", 16, 8, 1, 255, [[40] * 8 + [200] * 8 for _ in range(8)])
pam("cmykblocks", 16, 16, 3, 255, blocks([(255, 255, 255), (0, 255, 255), (200, 40, 120), (0, 0, 0)]))
pam("page2", 5, 2, 3, 255, [[(9, 99, 199)] * 5] * 2)
pam("tiffpalette", 4, 3, 3, 255, [[(255, 0, 0), (0, 0, 255), (255, 0, 0), (0, 255, 0)],
                                  [(0, 255, 0), (255, 0, 0), (0, 0, 255), (0, 0, 255)],
                                  [(0, 0, 255), (0, 255, 0), (255, 0, 0), (255, 0, 0)]])
EOF

w="$work"
"$im" "$w/rgb8.pam" "${png[@]}" PNG24:"$out/rgb8.png"
"$im" "$w/gradient.pam" "${png[@]}" -interlace PNG PNG24:"$out/interlaced.png"
"$im" "$w/rgba8.pam" "${png[@]}" PNG32:"$out/rgba8.png"
"$im" "$w/rgba8.pam" -define png:exclude-chunk=date,time -background red PNG32:"$out/rgba8_bkgd_red.png"
"$im" "$w/palette.pam" "${png[@]}" PNG8:"$out/palette_trns.png"
for d in 1 2 4 8 16; do
  "$im" "$w/grey$d.pam" "${png[@]}" -define png:bit-depth=$d -define png:color-type=0 \
    "$out/grey$d.png"
done
"$im" "$w/rgb16.pam" "${png[@]}" -define png:bit-depth=16 -define png:color-type=2 "$out/rgb16.png"
"$im" "$w/greya8.pam" "${png[@]}" -define png:bit-depth=8 -define png:color-type=4 "$out/greya8.png"

"$im" "$w/blocks.pam" -quality 100 -sampling-factor 1x1 "$out/rgb.jpg"
"$im" "$w/blocks.pam" -quality 100 -sampling-factor 1x1 -interlace JPEG "$out/progressive.jpg"
"$im" "$w/greyblocks.pam" -quality 100 "$out/grey.jpg"
"$im" "$w/cmykblocks.pam" -quality 100 -sampling-factor 1x1 -colorspace CMYK "$out/cmyk.jpg"

"$im" "$w/rgb8.pam" -compress LZW "$out/rgb.tif"
"$im" "$w/rgb8.pam" "$w/page2.pam" -compress None "$out/multipage.tif"
"$im" "$w/grey8.pam" -compress Zip "$out/grey.tif"
"$im" "$w/tiffpalette.pam" -type Palette -compress None "$out/palette.tif"
# CMYK as ImageMagick writes it with 8 and with 16 bits per sample.
"$im" "$w/cmykblocks.pam" -colorspace CMYK -depth 8 -compress None "$out/cmyk.tif"
"$im" "$w/cmykblocks.pam" -colorspace CMYK -depth 16 -compress Zip "$out/cmyk16.tif"

"$py" - "$work" "$out" <<'EOF'
import shutil, struct, sys, zlib
from fractions import Fraction
from PIL import Image
work, out = sys.argv[1], sys.argv[2]

def read_pam(name):
    data = open(f"{work}/{name}.pam", "rb").read()
    head, body = data.split(b"ENDHDR\n", 1)
    f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if l)
    w, h, d, m = (int(f[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH", b"MAXVAL"))
    size = 2 if m > 255 else 1
    vals = [int.from_bytes(body[i:i + size], "big") for i in range(0, len(body), size)]
    return w, h, d, size, [tuple(vals[i:i + d]) for i in range(0, len(vals), d)]

def chunks(path):
    data = open(path, "rb").read()
    i, found = 8, {}
    while i < len(data):
        n, = struct.unpack(">I", data[i:i + 4])
        found.setdefault(data[i + 4:i + 8].decode(), data[i + 8:i + 8 + n])
        i += 12 + n
    return found

def ihdr(path):
    w, h, depth, colour = struct.unpack(">IIBB", chunks(path)["IHDR"][:10])
    return depth, colour

def insert_chunk(path, kind, payload):
    data = open(path, "rb").read()
    at = data.index(b"IDAT") - 4
    c = struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    open(path, "wb").write(data[:at] + c + data[at:])

def write_ppm(name, w, h, pixels):
    with open(f"{out}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(v for p in pixels for v in p))

def rgb8(px, size, d):
    # 16-bit samples keep their high byte; grey becomes three equal samples.
    px = tuple(v >> 8 for v in px) if size == 2 else px
    return px * 3 if d <= 2 else px[:3]

def blend(px, bg):
    # Linear on the stored values, rounded to the nearest (255 never splits a tie).
    a = px[-1]
    return tuple(round(Fraction(a * c + (255 - a) * b, 255))
                 for c, b in zip(rgb8(px[:-1], 1, len(px) - 1), bg))

def pink(px):
    return (255, 0, 255) if px[-1] < 128 else rgb8(px[:-1], 1, len(px) - 1)

def expect(name, source, bg=(0, 0, 0), alpha=False):
    w, h, d, size, px = read_pam(source)
    if alpha:
        write_ppm(name + ".png", w, h, [blend(p, bg) for p in px])
        write_ppm(name + ".png.pink", w, h, [pink(p) for p in px])
    else:
        write_ppm(name + ".png", w, h, [rgb8(p, size, d) for p in px])

# Encoded as intended, and the 8-bit ones decode to the source in Pillow too.
for name, source, depth, colour in [("rgb8", "rgb8", 8, 2), ("rgba8", "rgba8", 8, 6),
                                    ("rgba8_bkgd_red", "rgba8", 8, 6), ("grey1", "grey1", 1, 0),
                                    ("grey2", "grey2", 2, 0), ("grey4", "grey4", 4, 0),
                                    ("grey8", "grey8", 8, 0), ("grey16", "grey16", 16, 0),
                                    ("rgb16", "rgb16", 16, 2), ("greya8", "greya8", 8, 4),
                                    ("interlaced", "gradient", 8, 2)]:
    assert ihdr(f"{out}/{name}.png") == (depth, colour), (name, ihdr(f"{out}/{name}.png"))
    if depth <= 8:
        w, h, d, size, px = read_pam(source)
        mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[d]
        got = list(Image.open(f"{out}/{name}.png").convert(mode).getdata())
        assert [g if isinstance(g, tuple) else (g,) for g in got] == px, name
assert "gAMA" in chunks(f"{out}/rgb8.png")  # decoding must ignore it
assert chunks(f"{out}/rgba8_bkgd_red.png")["bKGD"] == bytes.fromhex("00ff00000000")
assert "bKGD" not in chunks(f"{out}/rgba8.png")
depth, colour = ihdr(f"{out}/palette_trns.png")
assert colour == 3 and "tRNS" in chunks(f"{out}/palette_trns.png")

expect("rgb8", "rgb8")
expect("interlaced", "gradient")
expect("rgba8", "rgba8", alpha=True)
expect("rgba8_bkgd_red", "rgba8", bg=(255, 0, 0), alpha=True)
for d in (1, 2, 4, 8, 16):
    expect(f"grey{d}", f"grey{d}")
expect("rgb16", "rgb16")

# A copy of the grey+alpha picture with a mid-grey bKGD, and of the palette picture with a bKGD
# naming the palette's blue entry.
shutil.copy(f"{out}/greya8.png", f"{out}/greya8_bkgd.png")
insert_chunk(f"{out}/greya8_bkgd.png", b"bKGD", struct.pack(">H", 128))
expect("greya8", "greya8", alpha=True)
expect("greya8_bkgd", "greya8", bg=(128, 128, 128), alpha=True)
plte = chunks(f"{out}/palette_trns.png")["PLTE"]
blue = [plte[i:i + 3] for i in range(0, len(plte), 3)].index(b"\x00\x00\xff")
shutil.copy(f"{out}/palette_trns.png", f"{out}/palette_trns_bkgd.png")
insert_chunk(f"{out}/palette_trns_bkgd.png", b"bKGD", bytes([blue]))
expect("palette_trns", "palette", alpha=True)
expect("palette_trns_bkgd", "palette", bg=(0, 0, 255), alpha=True)

# JPEG and TIFF: the sources themselves (JPEG within the tests' tolerance).
for name, source in [("rgb", "blocks"), ("progressive", "blocks"), ("grey", "greyblocks"),
                     ("cmyk", "cmykblocks")]:
    w, h, d, size, px = read_pam(source)
    write_ppm(name + ".jpg", w, h, [rgb8(p, size, d) for p in px])
assert Image.open(f"{out}/cmyk.jpg").mode == "CMYK"
for name, source in [("rgb", "rgb8"), ("multipage", "rgb8"), ("grey", "grey8"),
                     ("palette", "tiffpalette")]:
    w, h, d, size, px = read_pam(source)
    write_ppm(name + ".tif", w, h, [rgb8(p, size, d) for p in px])
    assert list(Image.open(f"{out}/{name}.tif").convert("RGB").getdata()) == \
        [rgb8(p, size, d) for p in px], name
im = Image.open(f"{out}/multipage.tif")
assert im.n_frames == 2
assert Image.open(f"{out}/palette.tif").mode == "P"
# CMYK: the ink amounts Pillow reads from the 8-bit file, to RGB as ink over white.
im = Image.open(f"{out}/cmyk.tif")
assert im.mode == "CMYK"
inks = list(im.getdata())
write_ppm("cmyk.tif", im.width, im.height,
          [tuple((255 - k) * (255 - c) // 255 for c in p[:3]) for p in inks for k in [p[3]]])
for ext in ("", "16"):
    assert ("16-bit" in __import__("subprocess").run(
        ["identify-im6.q16", "-format", "%[depth]-bit", f"{out}/cmyk{ext}.tif"],
        capture_output=True, text=True).stdout) == (ext == "16")
EOF
ls "$out"
