#!/usr/bin/env bash
# Sets up what building and playing need (asking for root only when something is missing),
# builds the game into build/ of this checkout as the user who runs it, and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
"$root/scripts/setup.sh" play

# A build/ left by an earlier run as root cannot be built over by anyone else.
for d in "$build" "$build/CMakeCache.txt"; do
  if [[ -e $d && ! -w $d ]]; then
    echo "$d belongs to $(stat -c %U "$d") and $(id -un) cannot write it: remove it (as its owner) and run this again." >&2
    exit 1
  fi
done
# The player's set has no test tools: a fresh build leaves the tests out; an existing one keeps
# what its developer chose.
options=()
[[ -f $build/CMakeCache.txt ]] || options=(-DKAVELO_TESTS=OFF)
"$root/scripts/build.sh" "$build" "${options[@]}"
exec "$build/kavelo"
