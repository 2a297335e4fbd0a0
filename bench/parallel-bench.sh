#!/usr/bin/env bash
# The sprite sheet, the photo mosaic and the wallpaper, each side by side with the tool a user
# would pick instead, in one run: kolamo on all cores (KOLAMO_THREADS unset), kolamo on one
# thread where the comparison needs it, `gm montage` (GraphicsMagick, its default threads) and
# ImageMagick's convert. Times and peak memory come from /usr/bin/time; the sheet's map file is
# checked against the corpus ground truth. The mosaic's peak memory is held against the program as
# it was before it had threads (commit a6af4d7, or KOLAMO_BENCH_BASELINE=<commit>), built from
# `git archive` once into the build folder and run in the same run. The corpus
# (scripts/make-bench-corpus.py) is made once and kept. The machine's load is printed beside each
# figure: other work on it skews them.
# Usage: bench/parallel-bench.sh [build-folder]    (tools: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench-parallel}")
corpus="$build/corpus"
work="$build/out"
python=/usr/bin/python3  # Debian's, with python3-pil and python3-numpy
for tool in gm convert-im6.q16 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" --target kolamo -- --no-print-directory >/dev/null
baseline_rev=${KOLAMO_BENCH_BASELINE:-a6af4d7}
baseline_src="$build/baseline-$baseline_rev"
if [[ ! -x "$baseline_src/build/kolamo" ]]; then
  rm -rf "$baseline_src" && mkdir -p "$baseline_src"
  git -C "$root" archive "$baseline_rev" | tar -x -C "$baseline_src"
  cmake -S "$baseline_src" -B "$baseline_src/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$baseline_src/build" -j"${KOLAMO_JOBS:-$(nproc)}" --target kolamo -- \
    --no-print-directory >/dev/null
fi
baseline="$baseline_src/build/kolamo"
"$python" "$root/scripts/make-bench-corpus.py" "$corpus"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
kolamo="$build/kolamo"

# Runs a command quietly; prints "seconds peak-KiB" (the exit code 99 of a full mosaic is fine).
measure() {
  local log=$1
  shift
  /usr/bin/time -f "%e %M" -o "$log.time" "$@" >"$log" 2>&1 || true
  cat "$log.time"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k * 1024 / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v max="$2" 'BEGIN { print (r <= max ? "ok" : "MISSED") }'; }

echo "processors: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"

sheet=(path="$corpus/sprites" mosaic noscale nodupes checkflip sequential firstfile
       outwidth=4096 outheight=4096)
read -r ours_s ours_m < <(measure sheet.log "$kolamo" "${sheet[@]}" map=sheet.map outfile=sheet.bmp)
read -r gm_s gm_m < <(measure gm-sheet.log gm montage -geometry +0+0 -tile 64x -background black \
  "$corpus"/sprites/*.png BMP3:gm-sheet.bmp)
r=$(ratio "$ours_s" "$gm_s")
echo "sheet, 3000 sprites into 4096x4096: kolamo ${ours_s} s (${ours_m} KiB), gm montage ${gm_s} s" \
  "(${gm_m} KiB): ${r} x (at most 0.7: $(verdict "$r" 0.7))"
"$python" "$root/bench/check-sheet-truth.py" sheet.map "$corpus/sprites-truth.txt" "$corpus/sprites" ||
  echo "sheet ground truth: MISSED"

mosaic=(path="$corpus/photos" mosaic firstfile sequential outwidth=3840 outheight=2160
        maxmosaicx=384 maxmosaicy=216)
read -r base_s base_m < <(measure mosaic0.log "$baseline" "${mosaic[@]}" outfile=mosaic0.bmp)
base_load=$(load)
read -r one_s one_m < <(KOLAMO_THREADS=1 measure mosaic1.log "$kolamo" "${mosaic[@]}" outfile=mosaic1.bmp)
one_load=$(load)
read -r ours_s ours_m < <(measure mosaic.log "$kolamo" "${mosaic[@]}" outfile=mosaic.bmp)
ours_load=$(load)
read -r gm_s gm_m < <(measure gm-mosaic.log gm montage -geometry 384x216+0+0 -tile 10x10 \
  -background black "$corpus"/photos/*.jpg BMP3:gm-mosaic.bmp)
gm_load=$(load)
r=$(ratio "$ours_s" "$gm_s")
m=$(ratio "$ours_m" "$base_m")
echo "mosaic, 100 photos of 12 Mpx into 3840x2160 (time, peak memory, load after):"
echo "  before threads ($baseline_rev): ${base_s} s, $(mib "$base_m"), load $base_load"
echo "  kolamo, one thread:        ${one_s} s, $(mib "$one_m"), load $one_load"
echo "  kolamo, all threads:       ${ours_s} s, $(mib "$ours_m"), load $ours_load"
echo "  gm montage:                ${gm_s} s, $(mib "$gm_m"), load $gm_load"
echo "  time: ${r} x gm montage (at most 0.3: $(verdict "$r" 0.3))"
echo "  peak memory: ${m} x the one-thread run before threads, $(ratio "$ours_m" "$one_m") x today's" \
  "one-thread run (at most 2 x the former: $(verdict "$m" 2))"
cmp -s mosaic.bmp mosaic1.bmp && cmp -s mosaic.log mosaic1.log && cmp -s mosaic.bmp mosaic0.bmp ||
  echo "mosaic: the runs before threads, on one thread and on all differ: MISSED"

read -r ours_s ours_m < <(measure wall.log "$kolamo" path="$corpus/wallpaper" firstfile \
  outwidth=1920 outheight=1080 outfile=wall.bmp)
read -r im_s im_m < <(measure im-wall.log convert-im6.q16 -define jpeg:size=2880x2160 \
  "$corpus/wallpaper/photo.jpg" -filter Spline -resize 1920x1080 BMP3:im-wall.bmp)
r=$(ratio "$ours_s" "$im_s")
echo "wallpaper, 4000x3000 JPEG to 1920x1080: kolamo ${ours_s} s, convert ${im_s} s: ${r} x" \
  "(at most 0.5: $(verdict "$r" 0.5))"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
