#!/usr/bin/env bash
# Makes the fixtures of the moreformats readers in tests/fixtures/moreformats/, each written by
# Debian's own encoder of its format from pictures Pillow draws, and beside each FILE the pixels
# of the format's reference decoder: FILE.ppm (alpha blended onto black) and, for the files with
# alpha, FILE.pink.ppm (alpha below 128 as 255, 0, 255):
# - lossy.webp (cwebp), lossless.webp (cwebp -lossless), alpha.webp (cwebp -lossless -exact,
#   alpha in steps), decoded by dwebp;
# - animated.webp (img2webp, two frames), whose first frame webpmux takes out for dwebp;
# - photo.heic (heif-enc), decoded by heif-convert; photo.avif and alpha.avif (avifenc), decoded
#   by avifdec.
# The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/moreformats"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/scripts/install-packages.sh" python3-pil webp libheif-examples libavif-bin
mkdir -p "$out"
rm -f "$out"/*.webp "$out"/*.heic "$out"/*.avif "$out"/*.ppm
py=/usr/bin/python3

"$py" - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
w, h = 40, 30
def draw(seed, alpha):
    img = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            a = 255 if not alpha else (x * 255 // (w - 1) if y < h // 2 else (0 if x < w // 2 else 255))
            img.putpixel((x, y), ((x * 6 + seed) % 256, (y * 8 + seed * 2) % 256,
                                  (x * y + seed * 3) % 256, a))
    return img
draw(0, False).convert("RGB").save(f"{work}/src.png")
draw(0, True).save(f"{work}/src_alpha.png")
draw(90, False).convert("RGB").save(f"{work}/frame2.png")
PY

cwebp -quiet -q 80 "$work/src.png" -o "$out/lossy.webp"
cwebp -quiet -lossless "$work/src.png" -o "$out/lossless.webp"
cwebp -quiet -lossless -exact "$work/src_alpha.png" -o "$out/alpha.webp"
img2webp -lossless "$work/src.png" -d 100 "$work/frame2.png" -o "$out/animated.webp" >/dev/null 2>&1
heif-enc -q 90 "$work/src.png" -o "$out/photo.heic" >/dev/null
avifenc -s 10 "$work/src.png" "$out/photo.avif" >/dev/null
avifenc -s 10 "$work/src_alpha.png" "$out/alpha.avif" >/dev/null

for f in lossy lossless alpha; do dwebp -quiet "$out/$f.webp" -pam -o "$work/$f.webp.pam"; done
webpmux -get frame 1 "$out/animated.webp" -o "$work/first.webp" >/dev/null 2>&1
dwebp -quiet "$work/first.webp" -pam -o "$work/animated.webp.pam"
heif-convert "$out/photo.heic" "$work/photo.heic.png" >/dev/null
for f in photo alpha; do avifdec "$out/$f.avif" "$work/$f.avif.png" >/dev/null; done

"$py" - "$work" "$out" <<'PY'
import sys
from PIL import Image
work, out = sys.argv[1:3]
def load(source):
    if not source.endswith(".pam"):
        return Image.open(source).convert("RGBA")
    data = open(source, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    size = (int(fields["WIDTH"]), int(fields["HEIGHT"]))
    assert fields["DEPTH"] == "4" and fields["TUPLTYPE"] == "RGB_ALPHA", source
    return Image.frombytes("RGBA", size, data[end:])
def refs(name, source, with_pink):
    img = load(source)
    black, pink = Image.new("RGB", img.size), Image.new("RGB", img.size)
    for y in range(img.height):
        for x in range(img.width):
            r, g, b, a = img.getpixel((x, y))
            black.putpixel((x, y), tuple((a * c + 127) // 255 for c in (r, g, b)))
            pink.putpixel((x, y), (255, 0, 255) if a < 128 else (r, g, b))
    black.save(f"{out}/{name}.ppm")
    if with_pink:
        pink.save(f"{out}/{name}.pink.ppm")
for name in ("lossy.webp", "lossless.webp", "animated.webp"):
    refs(name, f"{work}/{name}.pam", False)
refs("alpha.webp", f"{work}/alpha.webp.pam", True)
refs("photo.heic", f"{work}/photo.heic.png", False)
refs("photo.avif", f"{work}/photo.avif.png", False)
refs("alpha.avif", f"{work}/alpha.avif.png", True)
PY
