#!/usr/bin/env bash
# Makes the picture folder of the golden end-to-end test in tests/fixtures/golden/pics/: small
# pictures of all eight formats and a few sizes, written by ImageMagick (an encoder independent of
# ours), plus an exact copy and two mirror images for the copy search, one PNG with oFFs and vpAg
# chunks (inserted here: ImageMagick 6 writes neither) and one file that is no picture. The files
# are committed; rerun to remake them, then rerun the test with KOLAMO_UPDATE_GOLDEN=1 to renew
# the expected-*.txt files beside the folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/golden/pics"
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
rm -rf "$out"
mkdir -p "$out"
im=convert-im6.q16
py=/usr/bin/python3
strip=(-strip -define png:exclude-chunk=bKGD,caNv,cHRM,gAMA,sRGB,tIME,tEXt,zTXt,iTXt,pHYs)

source() {  # source NAME SIZE SEED GRADIENT
  "$im" -seed "$3" -size "$2" "plasma:$4" -depth 8 "$src/$1.ppm"
}
source a 24x16 21 red-navy
source b 20x20 22 gold-darkgreen
source c 32x24 23 white-purple
source d 16x24 24 orange-teal
source e 12x12 25 cyan-maroon
source f 28x12 26 pink-olive
source g 10x18 27 khaki-indigo
source h 18x10 28 lime-brown

"$im" "$src/a.ppm" "BMP3:$out/a.bmp"
"$im" "$src/b.ppm" "$out/b.gif"
"$im" "$src/c.ppm" -quality 90 "$out/c.jpg"
"$im" "$src/d.ppm" "${strip[@]}" "PNG24:$src/d.png"
"$im" "$src/e.ppm" -type TrueColor "$out/e.pcx"
"$im" "$src/f.ppm" "$out/f.psd"
# ImageMagick labels the rows of its TGA files bottom-up but writes them top-down: the explicit
# orientation makes the file show its source as it is.
"$im" "$src/g.ppm" -orient TopLeft "$out/g.tga"
"$im" "$src/h.ppm" -compress LZW "$out/h.tif"
"$im" "$src/a.ppm" -flop "${strip[@]}" "PNG24:$out/i-a-flopped.png"
"$im" "$src/e.ppm" "BMP3:$out/j-e-copy.bmp"
"$im" "$src/e.ppm" -flip -orient TopLeft "$out/l-e-flipped.tga"
printf 'not a picture\n' >"$out/k-broken.png"

# d.png with oFFs (x, y signed, unit byte) and vpAg (width, height, unit byte) before IDAT.
"$py" - "$src/d.png" "$out/d.png" <<'PYEOF'
import struct, sys, zlib
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
png = open(sys.argv[1], "rb").read()
extra = chunk(b"oFFs", struct.pack(">iiB", -3, 7, 0)) + chunk(b"vpAg", struct.pack(">IIB", 40, 50, 0))
pos = 8
while png[pos + 4:pos + 8] != b"IDAT":
    pos += struct.unpack(">I", png[pos:pos + 4])[0] + 12
open(sys.argv[2], "wb").write(png[:pos] + extra + png[pos:])
PYEOF
