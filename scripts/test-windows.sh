#!/usr/bin/env bash
# The Windows leg: cross-builds kolamo.exe and the tests with mingw-w64 (scripts/build-windows.sh)
# and runs the whole test suite under Wine, headless, on a private prefix.
# KOLAMO_WIN_BUILD names another build folder (default build/windows; the Wine prefix lives in it),
# KOLAMO_WIN_DEPS_DIR another folder for the image libraries (default build/win-deps).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${KOLAMO_WIN_BUILD:-build/windows}")

# The compiler and the library sources come with scripts/build-windows.sh.
bash scripts/install-packages.sh wine wine64 xvfb xauth fonts-liberation googletest

# A private Wine prefix with a persistent server, no crash dialog and a virtual desktop, so that
# tests neither hang on inherited pipes nor stall on windows. It is set up before the build,
# which already runs the test programs to list their tests.
echo "== Wine prefix"
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
display_file="$build/xvfb-display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.1
done
[[ -s "$display_file" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$display_file")"
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1
reg() { wine reg add "$@" /f </dev/null >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x1024
# The desktop process Wine starts for the first program that needs one inherits that program's
# output pipe and lingers a second after the last program ends, so every spawned program would
# seem to run a second longer. One desktop kept for the whole session avoids that.
wine explorer /desktop=Default,1280x1024 </dev/null >/dev/null 2>&1 &

bash scripts/build-windows.sh "$build" -DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR=wine

echo "== layers (Windows libraries)"
NM=x86_64-w64-mingw32-nm bash scripts/check-layers.sh "$build"

echo "== tests under Wine"
# Under load Wine now and then fails to start a test program at all (the test ends at once with no
# output). Such a test is run once more; a failure that repeats still fails the leg, and the log
# keeps the first attempt's output.
ctest --test-dir "$build" --output-on-failure -j"${KOLAMO_JOBS:-$(nproc)}" --timeout 300 \
  --repeat until-pass:2
