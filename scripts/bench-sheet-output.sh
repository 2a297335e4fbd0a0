#!/usr/bin/env bash
# Builds the release binaries and measures the 4096x4096 sprite sheet written as BMP and as PNG
# (sizes and write times, beside ImageMagick's and Pillow's BMP-to-PNG conversion) and the time of
# kolamo-sheet verify on it. Usage: scripts/bench-sheet-output.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench-sheet-output"}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOLAMO_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" --target sheet_output_bench kolamo kolamo-sheet \
  -- --no-print-directory >/dev/null
mkdir -p "$build/data"
"$build/bench/sheet_output_bench" "$build/data"
