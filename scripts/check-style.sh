#!/usr/bin/env bash
# The project's habits, checked: every C++ file of ours is formatted as .clang-format says, and
# clang-tidy with .clang-tidy reports nothing on the program's sources.
# scripts/check-style.sh [BUILD_DIR]   (default build/tidy; configured with clang for the lint)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-packages.sh clang clang-format clang-tidy
build=${1:-build/tidy}
jobs=${KOLAMO_JOBS:-$(nproc)}

mapfile -t sources < <(find app catalogue decode placement layout platform tools tests bench fuzz \
  \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' | sort)
echo "== clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}"

echo "== clang-tidy"
cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build" -j "$jobs" -quiet \
  "$root/(app|catalogue|decode|placement|layout|platform|tools)/" >"$log" 2>&1 || true
if grep -E "(warning|error):" "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u | grep .; then
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
echo "clang-tidy: clean"
