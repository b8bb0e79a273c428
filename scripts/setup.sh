#!/usr/bin/env bash
# Installs what building, running and testing the game needs, skipping what is there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland libxcb1-dev libgl-dev libsdl2-dev libgtest-dev
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick
  pulseaudio pulseaudio-utils sox tesseract-ocr python3
  desktop-file-utils appstream dpkg-dev file libxtst-dev
  g++-mingw-w64-x86-64-posix googletest wine64 icoutils
  binutils lintian man-db
  dbus-daemon at-spi2-core python3-pyatspi orca speech-dispatcher python3-speechd
  sway grim wtype
)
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
