#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh DIR [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$dir" -DKOLAMO_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"${KOLAMO_JOBS:-$(nproc)}" -- --no-print-directory >/dev/null
