#!/usr/bin/env bash
# The Windows build's tests: cross-builds into build-win/ (or the directory given), then
# runs under Wine the resource check, the unit tests and the end-to-end tests (each
# starting its own Xvfb, window manager and, where sound matters, PulseAudio).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
"$root/scripts/build-windows.sh" "$dir"
# One at a time: with two Wine sessions side by side, a game's window was at times lost (never
# painted, or never made) at its start; the same test alone, or beside one other, passed.
(cd "$dir" && ctest --output-on-failure --timeout 600)
