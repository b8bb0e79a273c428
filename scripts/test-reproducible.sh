#!/usr/bin/env bash
# test-reproducible.sh [DIR]: builds what ships twice, as two packagers would, and compares.
#
# Two copies of the sources in folders of different names and depths under DIR (build-repro/
# by default), built one after the other (so at different times) with umask 022 and 002, time
# zones UTC and Pacific/Kiritimati (UTC+14), locales C.UTF-8 and de_DE.UTF-8, and the same
# SOURCE_DATE_EPOCH: the one given, or else the date of the changelog's latest entry, as Debian's
# package builder sets it. Only what ships is built: the game with its .deb, and kavelo.exe with
# its zip and installer. The .deb, kavelo.exe, the zip and the .msi must be the same byte for
# byte; where they are not, diffoscope prints what differs and the script exits with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-repro}
started=$SECONDS
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

rm -rf "$dir"
mkdir -p "$dir"
# The sources as they would be committed, without any build folder.
copy_sources() {
  mkdir -p "$1"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -C "$1" -xf -
}

# build NAME SOURCES UMASK TZ LOCALE: the Linux and the Windows build of the sources, their
# artefacts gathered into $dir/NAME.
build() {
  local name=$1 src=$2 mask=$3 zone=$4 loc=$5
  copy_sources "$src"
  (
    umask "$mask"
    export TZ=$zone LANG=$loc LC_ALL=$loc
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_TESTS=OFF >/dev/null
    cmake --build "$src/build" -j2 >/dev/null
    (cd "$src/build" && cpack -G DEB >/dev/null)
    "$src/scripts/build-windows.sh" "$src/build-win" -DKAVELO_TESTS=OFF >/dev/null
  )
  mkdir -p "$dir/$name"
  cp "$src"/build/kavelo_*.deb "$src/build-win/kavelo.exe" "$src/build-win/kavelo-2.0-win64.zip" \
     "$src/build-win/kavelo-2.0-win64.msi" "$dir/$name/"
  echo "built $name: umask $mask, TZ=$zone, LC_ALL=$loc, at $(date -u +%H:%M:%S) UTC, $((SECONDS - started)) s so far"
}

echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"
build first "$dir/a/src" 022 UTC C.UTF-8
build second "$dir/second/copy/of/kavelo-2.0" 002 Pacific/Kiritimati de_DE.UTF-8

differ=0
for f in "$dir"/first/*; do
  name=$(basename "$f")
  one=$(sha256sum <"$f" | cut -d' ' -f1)
  two=$(sha256sum <"$dir/second/$name" | cut -d' ' -f1)
  if [[ $one == "$two" ]]; then
    echo "same      $name  sha256 $one (both builds)"
  else
    echo "DIFFERENT $name  sha256 $one (first) $two (second)"
    differ=$((differ + 1))
    (cd "$dir" && diffoscope --no-progress --text - "first/$name" "second/$name" | head -n 200) || true
  fi
done
total=$(ls "$dir/first" | wc -l)
if ((differ)); then
  echo "== reproducible: NO, $differ of $total artefacts differ ($((SECONDS - started)) s)"
  exit 1
fi
echo "== reproducible: yes, all $total artefacts byte-identical ($((SECONDS - started)) s)"
