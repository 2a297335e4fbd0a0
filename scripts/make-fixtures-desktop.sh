#!/usr/bin/env bash
# Makes the pictures of the desktop, monitor and quadrant end-to-end tests in
# tests/fixtures/desktop/, written by ImageMagick (an encoder independent of ours):
#   solid/   three solid colours whose sizes scale exactly onto the test monitors (80x64 by 16 is
#            1280x1024, 65x96 by 8 is 520x768), so every region of a composite shows its picture;
#   pattern/ three plasma pictures, so a picture painted at the wrong place shows.
# The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/desktop"
rm -rf "$out/solid" "$out/pattern"
mkdir -p "$out/solid" "$out/pattern"
im=convert-im6.q16
strip=(-strip -define png:exclude-chunk=bKGD,caNv,cHRM,gAMA,sRGB,tIME,tEXt,zTXt,iTXt,pHYs)

"$im" -size 80x64 xc:'#FF0000' "${strip[@]}" "PNG24:$out/solid/1-red.png"
"$im" -size 65x96 xc:'#00FF00' "${strip[@]}" "PNG24:$out/solid/2-green.png"
"$im" -size 64x48 xc:'#0000FF' "${strip[@]}" "PNG24:$out/solid/3-blue.png"

"$im" -seed 31 -size 40x30 plasma:red-navy -depth 8 "${strip[@]}" "PNG24:$out/pattern/a.png"
"$im" -seed 32 -size 30x40 plasma:gold-teal -depth 8 "${strip[@]}" "PNG24:$out/pattern/b.png"
"$im" -seed 33 -size 24x24 plasma:white-purple -depth 8 "${strip[@]}" "PNG24:$out/pattern/c.png"
