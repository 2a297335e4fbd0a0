#!/usr/bin/env bash
# Occupancy and time of the 3000-sprite sheet (the sprites of scripts/make-bench-corpus.py) into
# 4096x4096, with and without `padding=2 extrude=1 trim`, side by side in one run with
# `gm montage` edge to edge (+0+0) and with 2 pixels between its tiles (+1+1). Occupancy is the
# share of the sheet the pictures cover (bench/sheet-occupancy.py); each kolamo map is also
# checked against the corpus ground truth, so copies are still found with padding. Times come
# from /usr/bin/time; the load average is printed before and after each figure: other work on
# the machine skews them.
# Usage: bench/padding-bench.sh [build-folder]    (gm: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench-padding}")
corpus="$build/corpus"
work="$build/out"
python=/usr/bin/python3  # Debian's, with python3-pil and python3-numpy
for tool in gm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" --target kolamo -- --no-print-directory >/dev/null
# The sprites alone: the photos of the corpus are for the other benchmarks.
"$python" "$root/scripts/make-bench-corpus.py" --sprites "$corpus"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
kolamo="$build/kolamo"

# Runs a command quietly; prints its seconds (the exit code 99 of a full mosaic is fine).
measure() {
  local log=$1
  shift
  /usr/bin/time -f "%e" -o "$log.time" "$@" >"$log" 2>&1 || true
  cat "$log.time"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "processors: $(nproc); load before: $(load)"
sheet=(path="$corpus/sprites" mosaic noscale nodupes checkflip sequential firstfile
       outwidth=4096 outheight=4096)
for run in plain padded; do
  words=()
  [[ $run == padded ]] && words=(padding=2 extrude=1 trim)
  seconds=$(measure "$run.log" "$kolamo" "${sheet[@]}" "${words[@]}" map="$run.map" outfile="$run.bmp")
  echo "kolamo ${words[*]:-(no padding)}: ${seconds} s, load after $(load)"
  echo "  $("$python" "$root/bench/sheet-occupancy.py" map "$run.map" 4096 4096)"
  echo "  $(grep -c . "$run.map") map lines; $("$python" "$root/bench/check-sheet-truth.py" "$run.map" \
    "$corpus/sprites-truth.txt" "$corpus/sprites" | head -1)"
done
for geometry in +0+0 +1+1; do
  seconds=$(measure "gm$geometry.log" gm montage -geometry "$geometry" -tile 64x -background black \
    "$corpus"/sprites/*.png "BMP3:gm$geometry.bmp")
  echo "gm montage -geometry $geometry -tile 64x: ${seconds} s, load after $(load)"
  echo "  $("$python" "$root/bench/sheet-occupancy.py" files "gm$geometry.bmp" "$corpus/sprites")"
done
echo "load after: $(load)"
