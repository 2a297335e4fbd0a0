#!/usr/bin/env bash
# Makes the JPEG fixtures in tests/fixtures/stream/, written by Pillow: smooth gradients with
# some noise at odd sizes, a picture of one pixel, one row and one column, a progressive, a
# greyscale and an Adobe CMYK file, for the tests that compare a picture decoded into the
# resampler row by row with the same picture decoded whole. The files are committed; rerun to
# remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/stream"
mkdir -p "$out"
rm -f "$out"/*.jpg
bash "$root/scripts/install-packages.sh" python3-pil

/usr/bin/python3 - "$out" <<'PY'
import random, sys
from PIL import Image

out = sys.argv[1]
rng = random.Random(21)

def picture(w, h):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            n = rng.randrange(24)
            px[x, y] = ((x * 255 // max(w - 1, 1) + n) % 256,
                        (y * 255 // max(h - 1, 1) + 2 * n) % 256,
                        ((x + y) * 3 + n) % 256)
    return im

def save(name, im, **options):
    im.save(f"{out}/{name}", "JPEG", quality=70, **options)

save("one.jpg", picture(1, 1))
save("row.jpg", picture(45, 1))
save("column.jpg", picture(1, 37))
save("odd.jpg", picture(97, 61))
save("tall.jpg", picture(61, 403))
save("wide.jpg", picture(389, 263), subsampling=2)
save("progressive.jpg", picture(301, 199), progressive=True)
save("grey.jpg", picture(123, 77).convert("L"))
save("cmyk.jpg", picture(88, 66).convert("CMYK"))
PY
