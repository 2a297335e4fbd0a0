#!/usr/bin/env bash
# Makes the sample pictures in samples/: one or more of each supported format, written by
# ImageMagick (an encoder independent of ours). The files are committed; rerun to remake them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/samples"
mkdir -p "$out"
im=convert-im6.q16

make() {  # [format=FORMAT:] make NAME SIZE SEED GRADIENT [OPTIONS...]
  "$im" -seed "$3" -size "$2" "plasma:$4" -blur 0x1 -depth 8 "${@:5}" "${format:-}$out/$1"
}
make meadow.jpg 480x320 11 green-yellow
make dusk.png 360x240 12 purple-orange
# bmp3: the 40-byte information header; ImageMagick's default (124 bytes) is refused when read.
format=bmp3: make tide.bmp 300x400 13 navy-cyan
make ember.gif 320x240 14 red-gold
make stone.pcx 240x240 15 gray40-wheat
make fern.tif 400x260 16 darkgreen-khaki -compress LZW
make coral.psd 280x360 17 coral-teal -compress RLE
make slate.tga 360x270 18 slategray-white
mkdir -p "$out/more"
make more/sky.jpg 420x280 19 skyblue-white
make more/plum.png 260x320 20 plum-indigo
