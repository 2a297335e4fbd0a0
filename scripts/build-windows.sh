#!/usr/bin/env bash
# Cross-builds kolamo.exe and kolamo-signal.exe for 64-bit Windows with mingw-w64, the image
# libraries linked in statically, so the programs need no DLLs of ours:
#   scripts/build-windows.sh [DIR [extra cmake arguments...]]    (DIR: build/windows)
# Installs the Debian packages it needs (with sudo when not root). Tests are off unless the extra
# arguments turn them on, since they run only under Wine (scripts/test-windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${1:-build/windows}")
shift || true

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm dpkg-dev cmake nlohmann-json3-dev)
bash scripts/install-packages.sh "${packages[@]}"

echo "== image libraries for mingw"
bash scripts/build-windows-libs.sh
deps=$(realpath -m "${KOLAMO_WIN_DEPS_DIR:-build/win-deps}")

echo "== build (mingw-w64)"
# -O2 as in the native release build: GCC 12's -O3 raises false -Wrestrict and -Wstringop-overflow
# warnings inside libstdc++'s string code.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKOLAMO_WIN_DEPS="$deps/prefix" -DCMAKE_BUILD_TYPE=Release -DKOLAMO_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" -j"${KOLAMO_JOBS:-$(nproc)}" -- --no-print-directory >/dev/null
echo "kolamo.exe: $build/kolamo.exe"
