#!/usr/bin/env bash
# Makes the pictures of the sheet output, atlas and sheet verification tests in
# tests/fixtures/sheets/, written by ImageMagick (an encoder independent of ours):
#   keyed.png  8x4 RGBA: a fully transparent half, an opaque key-colour pixel (255,0,255), the
#              near-key colours (254,0,255), (255,1,255) and (255,0,254), and pixels of alpha 127
#              and 128, so a writer that keys more or fewer pixels than the key colour shows;
#   e.bmp      7x5 24-bit BMP (40-byte header) of distinct colours, no symmetry, for the tests that
#              change a source file's pixel after the sheet was made.
# The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/sheets"
rm -rf "$out"
mkdir -p "$out"
im=convert-im6.q16
strip=(-strip -define png:exclude-chunk=bKGD,caNv,cHRM,gAMA,sRGB,tIME,tEXt,zTXt,iTXt,pHYs)

python3 - <<'PY' | "$im" -size 8x4 -depth 8 rgba:- "${strip[@]}" "PNG32:$out/keyed.png"
import sys
rows = []
for y in range(4):
    for x in range(8):
        if x < 4:
            px = (10 * x, 20 * y, 200, 0)  # transparent: keyed by the decoder
        else:
            px = (40 + 30 * x, 90 + 20 * y, 30 * x - y, 255)
        rows.append(px)
special = {(4, 0): (255, 0, 255, 255), (5, 0): (254, 0, 255, 255), (6, 0): (255, 1, 255, 255),
           (7, 0): (255, 0, 254, 255), (4, 1): (12, 200, 90, 127), (5, 1): (12, 200, 90, 128)}
for (x, y), px in special.items():
    rows[y * 8 + x] = px
sys.stdout.buffer.write(bytes(v for px in rows for v in px))
PY

python3 - <<'PY' | "$im" -size 7x5 -depth 8 rgb:- -type truecolor "BMP3:$out/e.bmp"
import sys
sys.stdout.buffer.write(bytes(v for y in range(5) for x in range(7)
                              for v in (17 + 33 * x, 9 + 47 * y, (x * 5 + y * 11) % 256)))
PY
