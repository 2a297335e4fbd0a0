#!/usr/bin/env bash
# Builds the release binaries and measures composition side by side with ImageMagick and libvips:
# one 4000x3000 wallpaper resampled to 1920x1080, and a mosaic of 100 photos of about 12 MP into
# 3840x2160 against the decode-only time and montage. The photos are made once and kept.
# Usage: scripts/bench-compose.sh [build-folder] [--wallpaper-only]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench-compose"}
work="$build/data"
for tool in convert-im6.q16 montage-im6.q16 vipsthumbnail; do
  command -v "$tool" >/dev/null || echo "note: $tool is missing (apt-get install imagemagick libvips-tools)"
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOLAMO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" --target compose_bench kolamo -- --no-print-directory >/dev/null
mkdir -p "$work"
if [[ "${2:-}" == "--wallpaper-only" ]]; then
  "$build/bench/compose_bench" "$work"
else
  "$build/bench/compose_bench" "$work" "$build/kolamo"
fi
