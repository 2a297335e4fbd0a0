#!/usr/bin/env bash
# Makes the pictures of the layout end-to-end tests in tests/fixtures/layout/: two solid colours
# from ImageMagick, one wide and one tall, so every quadrant shows which picture it got. The
# files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/fixtures/layout"
mkdir -p "$out"
im=convert-im6.q16
"$im" -size 60x40 xc:'#E01010' -define png:exclude-chunk=bKGD,caNv "$out/red.png"
"$im" -size 40x60 xc:'#1010E0' -define png:exclude-chunk=bKGD,caNv "$out/blue.png"
