#!/usr/bin/env bash
# Installs what is missing, builds kolamo and composes a mosaic of the sample pictures into
# out/sample-mosaic.bmp (and a single wallpaper into out/sample-wallpaper.bmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
mkdir -p out
status=0
build/release/kolamo path=samples mosaic filename outwidth=1280 outheight=720 \
  minmosaicx=100 minmosaicy=75 maxmosaicx=430 maxmosaicy=330 map=out/sample-mosaic.map outfile=out/sample-mosaic.bmp || status=$?
# A mosaic that filled the whole output ends with 99: that is the normal outcome here.
if [[ $status -ne 0 && $status -ne 99 ]]; then
  echo "kolamo failed with exit code $status" >&2
  exit "$status"
fi
build/release/kolamo path=samples outwidth=1280 outheight=720 outfile=out/sample-wallpaper.bmp
echo
echo "Wrote $root/out/sample-mosaic.bmp (index: out/sample-mosaic.map) and $root/out/sample-wallpaper.bmp"
