#!/usr/bin/env bash
# Installs what is missing, builds the project twice (plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer), checks that no library reaches a layer above it
# (scripts/check-layers.sh), runs the whole test suite on both, checks the install and the
# Debian package (scripts/test-package.sh), replays the fuzz corpora, and runs the Windows leg
# (kolamo.exe cross-built with mingw-w64, the suite under Wine).
#
# scripts/test.sh quick [REGEX] is the loop for working on the code: the plain build only, the style
# check on the files changed against main, and the tests whose names match REGEX (all without one);
# no sanitizers, package, fuzz or Windows legs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

jobs=${KOLAMO_JOBS:-$(nproc)}
if [[ $# -gt 0 && "$1" != quick ]]; then
  echo "usage: scripts/test.sh [quick [REGEX]]" >&2
  exit 2
fi
if [[ "${1:-}" == quick ]]; then
  echo "== build (release with assertions)"
  bash scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
  echo "== style of the changed files"
  bash scripts/check-style.sh --changed
  echo "== tests${2:+ matching $2}"
  exec ctest --test-dir build/test --output-on-failure -j"$jobs" ${2:+-R "$2"}
fi
echo "== build (release with assertions)"
bash scripts/build.sh build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== build (sanitizers)"
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DKOLAMO_SANITIZE=ON

echo "== layers"
bash scripts/check-layers.sh build/test
echo "== style (clang-format, clang-tidy)"
bash scripts/check-style.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== tests"
ctest --test-dir build/test --output-on-failure -j"$jobs"
echo "== tests under sanitizers"
ctest --test-dir build/asan --output-on-failure -j"$jobs"
echo "== install and Debian package"
bash scripts/test-package.sh
if [[ -f scripts/replay-fuzz-corpora.sh ]]; then
  echo "== fuzz corpora"
  bash scripts/replay-fuzz-corpora.sh
fi
echo "== Windows leg (mingw-w64 build, tests under Wine)"
bash scripts/test-windows.sh
