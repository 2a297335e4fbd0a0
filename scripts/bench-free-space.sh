#!/usr/bin/env bash
# The 3000-sprite sheet (noscale nodupes checkflip map, 4096x4096) made by this tree's kolamo and
# by the kolamo of an earlier commit (default ae7f1a6, the free-space search before a row took
# over the walk of the row above; KOLAMO_BENCH_BASELINE=<commit>), side by side with `gm montage` in
# the same run, each KOLAMO_BENCH_ROUNDS times (default 3) in turn, with the load average before
# and after. Both kolamos must print and write the same bytes. With KOLAMO_BENCH_CALLGRIND=1 it
# also counts the instructions spent in findFreeRect by both under callgrind (one thread; takes
# minutes), a figure the machine's load does not change.
# Usage: scripts/bench-free-space.sh [build-folder]   (gm: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench-free-space}")
corpus="$build/corpus"
work="$build/out"
python=/usr/bin/python3  # Debian's, with python3-pil and python3-numpy
for tool in gm /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: KOLAMO_BENCH_TOOLS=1 scripts/install-deps.sh" >&2; exit 1; }
done
jobs=${KOLAMO_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target kolamo -- --no-print-directory >/dev/null
baseline_rev=${KOLAMO_BENCH_BASELINE:-ae7f1a6}
baseline_src="$build/baseline-$baseline_rev"
if [[ ! -x "$baseline_src/build/kolamo" ]]; then
  rm -rf "$baseline_src" && mkdir -p "$baseline_src"
  git -C "$root" archive "$baseline_rev" | tar -x -C "$baseline_src"
  cmake -S "$baseline_src" -B "$baseline_src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    >/dev/null
  cmake --build "$baseline_src/build" -j"$jobs" --target kolamo -- --no-print-directory >/dev/null
fi
# Only the sprites of the benchmark corpus (scripts/make-bench-corpus.py), made once and kept.
if [[ ! -d "$corpus/sprites" ]]; then
  mkdir -p "$corpus"
  "$python" "$root/scripts/make-bench-corpus.py" --sprites "$corpus"
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work"
ours="$build/kolamo"
before="$baseline_src/build/kolamo"
sheet=(path="$corpus/sprites" mosaic noscale nodupes checkflip sequential firstfile
       outwidth=4096 outheight=4096)

seconds() {  # log command...: runs it quietly (a full sheet's exit code 99 is fine), prints seconds
  local log=$1
  shift
  /usr/bin/time -f "%e" -o "$log.time" "$@" >"$log" 2>&1 || true
  cat "$log.time"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "processors: $(nproc); load before: $(load)"
rounds=${KOLAMO_BENCH_ROUNDS:-3}
ours_t=() before_t=() gm_t=()
for ((i = 0; i < rounds; i++)); do
  before_t+=("$(seconds before.log "$before" "${sheet[@]}" map=before.map outfile=before.bmp)")
  ours_t+=("$(seconds ours.log "$ours" "${sheet[@]}" map=ours.map outfile=ours.bmp)")
  gm_t+=("$(seconds gm.log gm montage -geometry +0+0 -tile 64x -background black \
    "$corpus"/sprites/*.png BMP3:gm.bmp)")
done
echo "load after: $(load)"
echo "sheet, 3000 sprites into 4096x4096, $rounds rounds (seconds):"
echo "  kolamo $baseline_rev: ${before_t[*]}"
echo "  kolamo now:     ${ours_t[*]}"
echo "  gm montage:     ${gm_t[*]}"
# The run's last line states its duration, which differs from run to run.
if cmp -s before.map ours.map && cmp -s before.bmp ours.bmp &&
   cmp -s <(head -n -1 before.log) <(head -n -1 ours.log); then
  echo "  output, map and printed lines: the same"
else
  echo "  output, map and printed lines: DIFFER"
fi

if [[ "${KOLAMO_BENCH_CALLGRIND:-0}" == 1 ]]; then
  command -v valgrind >/dev/null || { echo "missing valgrind" >&2; exit 1; }
  for who in before ours; do
    bin=$ours
    [[ $who == before ]] && bin=$before
    KOLAMO_THREADS=1 valgrind --tool=callgrind --callgrind-out-file="cg.$who" "$bin" "${sheet[@]}" \
      map="cg-$who.map" outfile="cg-$who.bmp" >/dev/null 2>&1 || true
    count=$(callgrind_annotate --inclusive=yes "cg.$who" 2>/dev/null |
            awk '/kolamo::findFreeRect\(/ && !done { print $1; done = 1 }')
    total=$(callgrind_annotate "cg.$who" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { print $1; done = 1 }')
    echo "  callgrind, $who: findFreeRect ${count} of ${total} instructions"
  done
fi
