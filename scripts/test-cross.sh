#!/usr/bin/env bash
# Cross-builds the portable part (the model, the utilities and the game, without Qt or SDL)
# with its unit tests for another Linux architecture with Debian's cross compilers, and runs
# them under qemu-user; prints ctest's count of passed tests and the seconds it all took.
#
#   test-cross.sh arm64|s390x [BUILD_DIR] [ctest options...]
#
# arm64 is Debian's 64-bit ARM; s390x is big-endian, where a byte-order fault would show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case ${1:-} in
  arm64) triple=aarch64-linux-gnu ;;
  s390x) triple=s390x-linux-gnu ;;
  *) echo "usage: $0 arm64|s390x [BUILD_DIR] [ctest options...]" >&2; exit 2 ;;
esac
arch=$1
dir=${2:-$root/build-$arch}
shift $(($# < 2 ? $# : 2))
started=$SECONDS
# RelWithDebInfo optimises as Debian builds its packages (-O2).
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triple.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"$(nproc)"
built=$SECONDS
(cd "$dir" && ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600 "$@") | grep -v '^ *Start '
echo "== $arch: built in $((built - started)) s, tested in $((SECONDS - built)) s"
