#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vellumine needs.
# Idempotent: packages already present are left alone. Runs as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  # libraries
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libtiff-dev libwebp-dev zlib1g-dev
  libepoxy-dev libassimp-dev libgtk-3-dev libx11-dev
  libgtest-dev libgmock-dev
  # run time: software GL, a font for the message panels
  libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core
  # test fixtures: X servers, screenshots, image comparison
  xvfb xauth x11-apps x11-utils x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy
  imagemagick xdotool
  # Windows executables and DLLs for the PE reader's tests, made by a real Windows toolchain
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  # install and package checks: the Debian package tools (dpkg-shlibdeps, and file, which
  # CPack uses to find the executables), the XML and desktop entry validators
  dpkg-dev file libxml2-utils desktop-file-utils
  # the package's checks: lintian, and appstreamcli for the AppStream metainfo; the icons'
  # sizes are drawn from their SVG with rsvg-convert
  lintian appstream librsvg2-bin
  # the scene schema is checked by an independent JSON Schema validator
  python3 python3-jsonschema
  # the photo-show bench's peer: XScreenSaver's glslideshow and its image loaders
  xscreensaver-gl xscreensaver-data
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
