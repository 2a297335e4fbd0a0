#!/usr/bin/env bash
# Builds libpng, libjpeg-turbo, libtiff, Little CMS and libwebp as static x86_64-w64-mingw32
# libraries from Debian's source packages (the bookworm main versions, pinned), into
# build/win-deps (or the folder that KOLAMO_WIN_DEPS_DIR names). Cached: a finished build is kept
# and not redone; Little CMS and libwebp have marks of their own, so a folder made before them
# only gains them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(realpath -m "${KOLAMO_WIN_DEPS_DIR:-$root/build/win-deps}")
prefix="$deps/prefix"
stamp="$prefix/.complete-v1"
lcms_stamp="$prefix/.complete-lcms2"
webp_stamp="$prefix/.complete-webp"
[[ -f "$stamp" && -f "$lcms_stamp" && -f "$webp_stamp" ]] && exit 0

versions=(libpng1.6=1.6.39-2+deb12u5 libjpeg-turbo=1:2.1.5-2 tiff=4.5.0-6+deb12u4 lcms2=2.14-2+deb12u1
          libwebp=1.2.4-0.2+deb12u1)
src="$deps/src"
mkdir -p "$src" "$prefix"

# apt-get source needs a deb-src entry; it is added for this step only.
list=/etc/apt/sources.list.d/kolamo-deb-src.sources
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
cleanup() { "${sudo_cmd[@]}" rm -f "$list"; }
trap cleanup EXIT
if ! ls "$src"/*.dsc >/dev/null 2>&1 || [[ $(ls "$src"/*.dsc | wc -l) -lt ${#versions[@]} ]]; then
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo_cmd[@]}" tee "$list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
  (cd "$src" && apt-get source --download-only -qq "${versions[@]}" >/dev/null)
  cleanup
  "${sudo_cmd[@]}" apt-get update -qq
fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
        -DKOLAMO_WIN_DEPS="$prefix" -DBUILD_SHARED_LIBS=OFF)
zlib=/usr/x86_64-w64-mingw32/lib/libz.a
jobs=${KOLAMO_JOBS:-$(nproc)}

unpack() {  # unpack PACKAGE -> prints the source folder
  local dsc
  dsc=$(ls "$src"/"$1"_*.dsc | head -1)
  local dir="$src/$1"
  if [[ ! -d "$dir" ]]; then
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null 2>&1
  fi
  echo "$dir"
}

build() {  # build NAME SOURCE [cmake options...]
  local name=$1 dir=$2
  shift 2
  cmake -S "$dir" -B "$deps/build-$name" "${common[@]}" "$@" >/dev/null
  cmake --build "$deps/build-$name" -j"$jobs" >/dev/null
  cmake --install "$deps/build-$name" >/dev/null
}

if [[ ! -f "$stamp" ]]; then
build jpeg "$(unpack libjpeg-turbo)" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
build png "$(unpack libpng1.6)" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
build tiff "$(unpack tiff)" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-docs=OFF -Dtiff-contrib=OFF \
  -Dzlib=ON -Djpeg=ON -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
  -Dpixarlog=ON -Dold-jpeg=OFF -Djpeg12=OFF -Dcxx=OFF \
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$prefix/include"
touch "$stamp"
fi

# Little CMS builds with its own configure script; only the library is needed.
if [[ ! -f "$lcms_stamp" ]]; then
  lcms_src=$(unpack lcms2)
  lcms_build="$deps/build-lcms2"
  mkdir -p "$lcms_build"
  (cd "$lcms_build" && "$lcms_src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
    --disable-shared --enable-static --without-jpeg --without-tiff --without-zlib >/dev/null &&
    make -C src -j"$jobs" >/dev/null && make -C src install >/dev/null &&
    make -C include install >/dev/null)
  touch "$lcms_stamp"
fi

# libwebp: the decoder and the demuxer only.
if [[ ! -f "$webp_stamp" ]]; then
  build webp "$(unpack libwebp)" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF
  touch "$webp_stamp"
fi
