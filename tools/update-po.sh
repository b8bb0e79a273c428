#!/usr/bin/env bash
# Regenerates the translation template po/kavelo.pot from the sources (the game's texts, the
# desktop entry, the AppStream metadata and the Windows read-me) and merges it into every
# po/<language>.po. With --check it changes nothing and fails when the template in the tree
# is not what the sources give.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The release the template is for, from the project() line that names it.
version=$(sed -nE 's/^project\(Kavelo VERSION ([0-9]+)\.([0-9]+).*/\1.\2/p' CMakeLists.txt)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

xgettext --from-code=UTF-8 --language=C++ --qt --keyword=Tr --keyword=TrN:1,2 --keyword=N_ \
  --add-comments=TRANSLATORS: --package-name=Kavelo --package-version="$version" \
  --msgid-bugs-address=kavelo@example.org -o "$tmp/code.pot" game/frmMain.cpp platform/core/reader.cpp
# The name is a name: only the comment and the search words are translated.
xgettext --from-code=UTF-8 --omit-header --keyword= --keyword=Comment --keyword=Keywords -o "$tmp/desktop.pot" assets/kavelo.desktop.in
xgettext --from-code=UTF-8 --omit-header -o "$tmp/metainfo.pot" assets/kavelo.metainfo.xml.in
# The read-me keeps Windows' line ends; its texts are kept with plain ones.
tr -d '\r' < packaging/windows-readme.txt.in > "$tmp/windows-readme.txt"
po4a-updatepo -f text -M UTF-8 -m "$tmp/windows-readme.txt" -p "$tmp/readme.pot" \
  --msgid-bugs-address kavelo@example.org --package-name Kavelo --package-version "$version" \
  >/dev/null
sed -i "s|$tmp/windows-readme.txt|packaging/windows-readme.txt.in|" "$tmp/readme.pot"
msgcat --use-first -o "$tmp/kavelo.pot" "$tmp/code.pot" "$tmp/desktop.pot" "$tmp/metainfo.pot" "$tmp/readme.pot"

if [[ ${1:-} == --check ]]; then
  # Dates and source line numbers are not content (gettext releases count desktop-file lines apart).
  strip() { grep -v -e '^"POT-Creation-Date:' -e '^#: ' "$1"; }
  if ! diff -u <(strip po/kavelo.pot) <(strip "$tmp/kavelo.pot"); then
    echo "po/kavelo.pot is out of date: run tools/update-po.sh" >&2
    exit 1
  fi
  # Every catalogue holds every text of the template, none of them left fuzzy.
  status=0
  for po in po/*.po; do
    if ! msgcmp "$po" po/kavelo.pot; then status=1; fi
    stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1) || status=1
    if [[ $stats == *fuzzy* || $stats == *untranslated* ]]; then
      echo "$po: $stats" >&2
      status=1
    fi
  done
  exit $status
fi

cp "$tmp/kavelo.pot" po/kavelo.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none "$po" po/kavelo.pot
done
