#!/usr/bin/env bash
# The wallpaper: one 12 Mpx JPEG (4000x3000, the corpus's wallpaper/photo.jpg) to 1920x1080, by
# kolamo as this tree builds it, by kolamo as an earlier commit built it (the whole picture
# decoded before it is scaled; KOLAMO_BENCH_BEFORE=<commit>, by default main's merge base) and by
# ImageMagick's `convert -define jpeg:size=2880x2160 -filter Spline -resize`, in one run. Each is
# run five times in turn; the median time and the largest peak memory (/usr/bin/time) are
# printed with the machine's load before and after: other work on the machine skews them. The
# kolamo pictures must be the same bytes, on one thread and on all; the same with `fill`.
# Usage: bench/wallpaper-bench.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench-wallpaper}")
corpus="$root/build/bench-parallel/corpus"
python=/usr/bin/python3
for tool in convert-im6.q16 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-4}" --target kolamo -- --no-print-directory >/dev/null
before_rev=${KOLAMO_BENCH_BEFORE:-$(git -C "$root" merge-base HEAD main)}
before_src="$build/before-${before_rev:0:10}"
if [[ ! -x "$before_src/build/kolamo" ]]; then
  rm -rf "$before_src" && mkdir -p "$before_src"
  git -C "$root" archive "$before_rev" | tar -x -C "$before_src"
  cmake -S "$before_src" -B "$before_src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$before_src/build" -j"${KOLAMO_JOBS:-4}" --target kolamo -- --no-print-directory >/dev/null
fi
[[ -f "$corpus/wallpaper/photo.jpg" ]] || "$python" "$root/scripts/make-bench-corpus.py" "$corpus"
work="$build/out"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
words=(path="$corpus/wallpaper" firstfile outwidth=1920 outheight=1080)

# name command...: one timed run; appends "seconds peak-KiB" to name.runs. The time is taken
# to the microsecond around /usr/bin/time (whose own %e has hundredths only), the peak from it.
measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$name.time" "$@" >"$name.log" 2>&1
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $(cat "$name.time")" >>"$name.runs"
}
summary() {  # name: median seconds and largest peak
  sort -n "$1.runs" | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%.3f s, %.1f MB", t[int((NR + 1) / 2)], m * 1024 / 1e6 }'
}
echo "processors: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in 1 2 3 4 5; do
  measure after "$build/kolamo" "${words[@]}" outfile=after.bmp
  KOLAMO_THREADS=1 measure after1 "$build/kolamo" "${words[@]}" outfile=after1.bmp
  measure before "$before_src/build/kolamo" "${words[@]}" outfile=before.bmp
  KOLAMO_THREADS=1 measure before1 "$before_src/build/kolamo" "${words[@]}" outfile=before1.bmp
  measure after-fill "$build/kolamo" "${words[@]}" fill outfile=after-fill.bmp
  measure before-fill "$before_src/build/kolamo" "${words[@]}" fill outfile=before-fill.bmp
  measure convert convert-im6.q16 -define jpeg:size=2880x2160 "$corpus/wallpaper/photo.jpg" \
    -filter Spline -resize 1920x1080 BMP3:convert.bmp
done
echo "wallpaper, 4000x3000 JPEG to 1920x1080 (median of 5, largest peak memory):"
echo "  kolamo, all threads:         $(summary after)"
echo "  kolamo, one thread:          $(summary after1)"
echo "  before (${before_rev:0:10}), all threads: $(summary before)"
echo "  before (${before_rev:0:10}), one thread:  $(summary before1)"
echo "  kolamo fill, all threads:    $(summary after-fill)"
echo "  before fill, all threads:    $(summary before-fill)"
echo "  convert -filter Spline:      $(summary convert)"
t_after=$(sort -n after.runs | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
t_im=$(sort -n convert.runs | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
echo "  kolamo / convert: $(awk -v a="$t_after" -v b="$t_im" 'BEGIN { printf "%.2f", a / b }') x"
cmp -s after.bmp after1.bmp && cmp -s after.bmp before.bmp && cmp -s after.bmp before1.bmp &&
  cmp -s after-fill.bmp before-fill.bmp ||
  echo "wallpaper: the pictures differ: MISSED"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
