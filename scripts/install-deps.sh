#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample run need, when missing.
# Idempotent and silent when everything is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg62-turbo-dev libtiff-dev zlib1g-dev liblcms2-dev
  libwebp-dev libheif-dev libavif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # The JSON documents (header only; the Windows build uses the same headers).
  nlohmann-json3-dev
  libx11-dev libxrandr-dev xvfb xauth x11-xserver-utils x11-utils
  imagemagick python3 python3-pil python3-numpy libimage-exiftool-perl
  clang libclang-rt-14-dev
  # The desktops' wallpaper: GIO for GSettings and D-Bus, and what the tests run headless.
  libglib2.0-dev libglib2.0-bin dbus dconf-gsettings-backend gsettings-desktop-schemas
  cinnamon-desktop-data mate-desktop-common xfconf libxfconf-0-3 python3-dbus python3-gi
  sway swaybg grim util-linux
  # Wayland outputs: libwayland-client with the xdg-output protocol.
  libwayland-dev libwayland-bin wayland-protocols
  lintian man-db dpkg-dev file
  # The sheet's engine test: PixiJS and Phaser from the npm registry in headless Chromium.
  chromium nodejs
)
# Debian's nodejs comes without npm; a Node.js that brings its own (NodeSource) needs no package.
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [[ "${KOLAMO_BENCH_TOOLS:-0}" == 1 ]]; then
  packages+=(libjpeg-turbo-progs netpbm libvips-tools graphicsmagick)
fi

exec bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
