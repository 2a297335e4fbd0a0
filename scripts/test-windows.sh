#!/usr/bin/env bash
# The Windows leg: cross-builds kolamo.exe and the tests with mingw-w64 (static image libraries
# from Debian's sources) and runs the test suite under Wine, headless, on a private prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth fonts-liberation
          nasm dpkg-dev cmake googletest)
missing=()
for p in "${packages[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] ||
    missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== image libraries for mingw"
bash scripts/build-windows-libs.sh

# A private Wine prefix with a persistent server, no crash dialog and a virtual desktop, so that
# tests neither hang on inherited pipes nor stall on windows.
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
exec 3>"$root/build/xvfb-display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [[ -s "$root/build/xvfb-display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(cat "$root/build/xvfb-display")"
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x1024 /f \
  </dev/null >/dev/null 2>&1

echo "== build (mingw-w64)"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKOLAMO_WIN_DEPS="$root/build/win-deps/prefix" -DCMAKE_BUILD_TYPE=Release -DKOLAMO_WERROR=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build build/windows -j"$(nproc)" -- --no-print-directory >/dev/null
echo "kolamo.exe: $root/build/windows/kolamo.exe"

echo "== tests under Wine"
ctest --test-dir build/windows --output-on-failure -j"$(nproc)" --timeout 300
