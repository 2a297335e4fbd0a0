#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang) and runs each one once over every file of its
# corpus, fuzz/corpus/<name>/, without mutating: a crash, a sanitizer report or a time-out makes
# the script fail. Usage: scripts/replay-fuzz-corpora.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-fuzz"}
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" -- --no-print-directory >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
shopt -s nullglob
for src in "$root"/fuzz/*_fuzz.cpp; do
  target=$(basename "$src" .cpp)
  name=${target%_fuzz}
  corpus="$root/fuzz/corpus/$name"
  if [[ ! -d "$corpus" ]]; then
    echo "== $target: no corpus folder fuzz/corpus/$name/"
    status=1
    continue
  fi
  if "$build/$target" -runs=0 -timeout=30 -rss_limit_mb=4096 "$corpus" >"$build/$target.log" 2>&1; then
    echo "== $target: $(find "$corpus" -type f | wc -l) inputs, no failures"
  else
    echo "== $target: FAILED (log in $build/$target.log)"
    tail -n 30 "$build/$target.log"
    status=1
  fi
done
exit $status
