#!/usr/bin/env bash
# Installs what building, running and testing the game needs, skipping what is there.
# --in-root: inside the Debian 13 test root, which leaves the Windows build and the root's own
# making to the host.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland libxcb1-dev libgl-dev libsdl2-dev libgtest-dev
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber sox tesseract-ocr python3
  desktop-file-utils appstream dpkg-dev file libxtst-dev
  googletest
  binutils lintian man-db
  dbus-daemon at-spi2-core python3-pyatspi
  sway grim wtype
)
[[ ${1:-} == --in-root ]] || packages+=(g++-mingw-w64-x86-64-posix wine64 icoutils debootstrap)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
