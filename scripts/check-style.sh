#!/usr/bin/env bash
# The project's habits, checked: every C++ file of ours is formatted as .clang-format says, and
# clang-tidy with .clang-tidy reports nothing on the program's sources.
#   scripts/check-style.sh [--changed] [BUILD_DIR]   (default build/tidy; configured with clang)
# --changed checks only the files that differ from main (committed, staged, unstaged or new), and
# lints the program's sources among them (a changed header through the source beside it).
# KOLAMO_CLANG_TIDY names another clang-tidy binary. A clang-tidy that fails or cannot run fails
# the check, as do its warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
changed=0
if [[ "${1:-}" == --changed ]]; then
  changed=1
  shift
fi
bash scripts/install-packages.sh clang clang-format clang-tidy
build=${1:-build/tidy}
jobs=${KOLAMO_JOBS:-$(nproc)}
tidy=${KOLAMO_CLANG_TIDY:-clang-tidy}
program_dirs='app|catalogue|decode|placement|layout|platform|tools'

ours() { grep -E '^(app|catalogue|decode|placement|layout|platform|tools|tests|bench|fuzz)/.*\.(cpp|h)$' |
  grep -v '/corpus/' || true; }
if [[ $changed == 1 ]]; then
  base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
  mapfile -t sources < <({ git diff --name-only --diff-filter=d "$base"
    git ls-files --others --exclude-standard; } | ours | sort -u)
else
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard | ours | sort -u)
fi
echo "== clang-format: ${#sources[@]} files"
[[ ${#sources[@]} -eq 0 ]] || clang-format --dry-run --Werror "${sources[@]}"

# The translation units to lint: all of the program's, or those among (or beside) the changed files.
units=()
if [[ $changed == 1 ]]; then
  for f in "${sources[@]}"; do
    [[ "$f" =~ ^($program_dirs)/ ]] || continue
    unit=${f%.h}
    unit=${unit%.cpp}.cpp
    [[ -f "$unit" ]] && units+=("$root/$unit")
  done
  mapfile -t units < <(printf '%s\n' "${units[@]}" | sort -u | grep . || true)
  if [[ ${#units[@]} -eq 0 ]]; then
    echo "clang-tidy: no changed source of the program"
    exit 0
  fi
fi

echo "== clang-tidy"
command -v "$tidy" >/dev/null || { echo "clang-tidy ($tidy) cannot be run" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
filter=("$root/($program_dirs)/")
[[ ${#units[@]} -eq 0 ]] || filter=("${units[@]/%/\$}")
status=0
run-clang-tidy -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -j "$jobs" -quiet \
  "${filter[@]}" >"$log" 2>&1 || status=$?
if grep -E "(warning|error):" "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u | grep .; then
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
if [[ $status -ne 0 ]]; then
  tail -20 "$log" >&2
  echo "clang-tidy failed (exit code $status)" >&2
  exit 1
fi
echo "clang-tidy: clean"
