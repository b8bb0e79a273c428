#!/usr/bin/env bash
# Cross-builds the Windows version into build-win/ (or the directory given) with MinGW-w64
# and packs kavelo-2.0-win64.zip there, beside the installer kavelo-2.0-win64.msi, with any
# extra CMake options.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
(cd "$dir" && cpack -G ZIP >/dev/null)
echo "$dir/kavelo-2.0-win64.zip"
echo "$dir/kavelo-2.0-win64.msi"
