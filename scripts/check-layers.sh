#!/usr/bin/env bash
# Holds the libraries to their layers: platform, decode, catalogue, layout, placement, app, each
# using only the ones before it. Fails when a folder, or the unit tests of a layer (tests/LAYER/,
# tests/win32/ counting as platform), includes a header of a later layer, or when a library of a
# build folder needs a symbol that only a later layer's library defines.
#   scripts/check-layers.sh BUILD_DIR     (NM=... picks another nm, e.g. for the mingw build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-layers.sh BUILD_DIR}
nm_tool=${NM:-nm}
layers=(platform decode catalogue layout placement app)
failed=0

# Includes: a file under DIR, which belongs to layers[I], names no header of layers[j], j > I, nor
# a test header of that layer's tests (tests/LAYER/).
check_includes() {  # DIR I
  local dir=$1 i=$2 j hits
  [[ -d $dir ]] || return 0
  for ((j = i + 1; j < ${#layers[@]}; ++j)); do
    if hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(tests/)?${layers[j]}/" \
                "$dir" --include='*.h' --include='*.cpp'); then
      echo "layers: ${dir#"$root"/}/ includes a header of ${layers[j]}/:"
      echo "${hits//$root\//}"
      failed=1
    fi
  done
}
# Each layer's folder (backends included) and its unit tests (tests/LAYER/, tests/win32/ for the
# platform's Windows backend); tests/CMakeLists.txt links each test binary to its layer alone.
for ((i = 0; i < ${#layers[@]}; ++i)); do
  check_includes "$root/${layers[i]}" "$i"
  check_includes "$root/tests/${layers[i]}" "$i"
  if [[ ${layers[i]} == platform ]]; then check_includes "$root/tests/win32" "$i"; fi
done

# Symbols: what a library leaves undefined and no library of its layer or below defines must
# not be defined by a library above it. Only the strong definitions of the upper libraries
# count: inline functions and template instances are defined weakly wherever they are used.
symbols_dir=$(mktemp -d)
trap 'rm -rf "$symbols_dir"' EXIT
for layer in "${layers[@]}"; do
  lib="$build/libkolamo_$layer.a"
  if [[ ! -f $lib ]]; then
    echo "layers: $lib is missing (build first)"
    exit 1
  fi
  "$nm_tool" --defined-only --format=posix "$lib" 2>/dev/null |
    awk 'NF >= 2 && $2 != "" {print $1}' | sort -u >"$symbols_dir/$layer.defined"
  "$nm_tool" --defined-only --format=posix "$lib" 2>/dev/null |
    awk 'NF >= 2 && $2 ~ /^[TDBRG]$/ {print $1}' | sort -u >"$symbols_dir/$layer.strong"
  "$nm_tool" -u --format=posix "$lib" 2>/dev/null | awk 'NF >= 2 {print $1}' |
    sort -u >"$symbols_dir/$layer.undefined"
done
: >"$symbols_dir/below.defined"
for ((i = 0; i < ${#layers[@]}; ++i)); do
  layer=${layers[i]}
  sort -u "$symbols_dir/below.defined" "$symbols_dir/$layer.defined" -o "$symbols_dir/below.defined"
  comm -23 "$symbols_dir/$layer.undefined" "$symbols_dir/below.defined" >"$symbols_dir/$layer.open"
  for ((j = i + 1; j < ${#layers[@]}; ++j)); do
    upper=${layers[j]}
    upward=$(comm -12 "$symbols_dir/$layer.open" "$symbols_dir/$upper.strong")
    if [[ -n $upward ]]; then
      echo "layers: libkolamo_$layer.a needs symbols of libkolamo_$upper.a:"
      echo "$upward" | c++filt | sed 's/^/  /'
      failed=1
    fi
  done
done

if ((failed)); then
  exit 1
fi
echo "layers: ${layers[*]} (each uses only the ones before it)"
