#!/usr/bin/env bash
# Builds what the benchmark needs and runs it:  bench/run.sh [BUILD_DIR] [--runs N] [--json FILE]
# BUILD_DIR defaults to build-bench/; a new one is configured without the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-bench
if (($#)) && [[ $1 != --* ]]; then dir=$(realpath -m "$1"); shift; fi

# lmemory is only a point of comparison: measured where it can be had, else reported missing.
if [[ ! -x /usr/games/lmemory && $(id -u) == 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lmemory >/dev/null 2>&1 || true
fi

if [[ ! -f $dir/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j2 >/dev/null
cmake --build "$dir" -j2 --target kavelo_floor kavelo_xprobe >/dev/null
exec python3 "$root/bench/bench.py" "$dir" "$@"
