#!/usr/bin/env bash
# Makes large photo-like JPEG and PNG files with ImageMagick and measures decodePicture on them
# side by side with djpeg and pngtopnm, in one run.
# Usage: scripts/bench-decode.sh [WxH] [build-folder]   (the pictures are kept in build-folder/data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-4000x3000}
build=${2:-"$root/build/bench-decode"}
data="$build/data"
mkdir -p "$data"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOLAMO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" --target decode_bench -- --no-print-directory >/dev/null

im=convert-im6.q16
photo="$data/photo-$size.ppm"
if [[ ! -f "$photo" ]]; then
  # A fractal plasma with some noise stands in for a photograph: smooth areas and fine detail.
  "$im" -seed 11 -size "$size" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian "$photo"
fi
[[ -f "$data/photo-$size.jpg" ]] || "$im" "$photo" -quality 90 "$data/photo-$size.jpg"
[[ -f "$data/photo-$size-420.jpg" ]] ||
  "$im" "$photo" -quality 85 -sampling-factor 2x2 "$data/photo-$size-420.jpg"
[[ -f "$data/photo-$size-progressive.jpg" ]] ||
  "$im" "$photo" -quality 90 -interlace JPEG "$data/photo-$size-progressive.jpg"
[[ -f "$data/photo-$size.png" ]] || "$im" "$photo" "$data/photo-$size.png"
[[ -f "$data/photo-$size-rgba.png" ]] ||
  "$im" "$photo" -alpha set -channel A -evaluate set 80% +channel "$data/photo-$size-rgba.png"

"$build/bench/decode_bench" "$data/photo-$size.jpg" "$data/photo-$size-420.jpg" \
  "$data/photo-$size-progressive.jpg" "$data/photo-$size.png" "$data/photo-$size-rgba.png"
