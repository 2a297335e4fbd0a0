#!/usr/bin/env bash
# Builds kolamo, writes the hostile picture files of bench/make-bombs.py and reports what each
# costs (bench/run-bombs.py). Exits non-zero when a file takes more than 2 s or a damaged one
# peaks above its memory budget.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
bombs=$(mktemp -d)
trap 'rm -rf "$bombs"' EXIT
python3 bench/make-bombs.py "$bombs"
python3 bench/run-bombs.py build/release/kolamo "$bombs"
