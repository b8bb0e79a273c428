#!/usr/bin/env bash
# Installs what building, running and testing the game needs, skipping what is there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland libxcb1-dev libgl-dev libsdl2-dev libgtest-dev
  xvfb xauth openbox xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils sox tesseract-ocr python3
  desktop-file-utils appstream dpkg-dev file libxtst-dev
  g++-mingw-w64-x86-64-posix googletest wine64 icoutils
  binutils lintian man-db
  dbus-daemon at-spi2-core python3-pyatspi
  sway grim wtype
  gettext po4a locales qt6-translations-l10n fonts-dejavu-core tesseract-ocr-deu tesseract-ocr-rus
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

# The locales the translated games are played under in the tests.
locales_wanted=(de_DE.UTF-8 ru_RU.UTF-8 pl_PL.UTF-8)
regenerate=0
for l in "${locales_wanted[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
    sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -qx "${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" >> /etc/locale.gen
    regenerate=1
  fi
done
if ((regenerate)); then
  locale-gen
fi
