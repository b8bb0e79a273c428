#!/bin/sh
# wine_prefix.sh WINE DIR: a fresh Wine prefix in DIR for this test run; no window needed.
set -eu
wine=$1 dir=$2
rm -rf "$dir"
export WINEPREFIX="$dir" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$wine" wineboot --init
# Done only once the server has written the prefix out and gone.
"$(dirname "$wine")/wineserver" -w 2>/dev/null || wineserver -w
test -f "$dir/system.reg"
