#!/usr/bin/env bash
# Installs the Debian packages a task needs, skipping what is there.
#
#   setup.sh [--list | --dry-run] [play | windows | test]...
#
#   play     build and play the game (scripts/play.sh)
#   windows  the player's set and the Windows cross-build (scripts/build-windows.sh, its tests)
#   test     everything scripts/test.sh runs: the player's set, the tests' and the Windows build's
#   (none)   as test
#
# The sets are the files scripts/packages/*.txt, one package a line. --list prints the chosen
# set, one package a line; --dry-run prints what is missing and the command that would install it.
#
# Run as root, it installs what is missing with apt-get. Run as anyone else, it needs nothing
# when nothing is missing; otherwise it asks sudo (which may ask for a password at a terminal,
# never elsewhere), and where sudo is missing or refuses, it prints the apt-get command a root
# user would run and exits with status 1. Status 2: the command line is wrong.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)/packages

mode=install
sets=()
for arg in "$@"; do
  case $arg in
    --list) mode=list ;;
    --dry-run) mode=dry-run ;;
    play) sets+=(play) ;;
    windows) sets+=(play windows) ;;
    test) sets+=(play test windows) ;;
    *) echo "usage: $0 [--list | --dry-run] [play | windows | test]..." >&2; exit 2 ;;
  esac
done
((${#sets[@]})) || sets=(play test windows)

packages=()
for set in "${sets[@]}"; do
  while read -r p _; do
    [[ -z $p || $p == \#* || " ${packages[*]} " == *" $p "* ]] || packages+=("$p")
  done <"$dir/$set.txt"
done

if [[ $mode == list ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

command="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $mode == dry-run ]]; then
  echo "Missing: ${missing[*]}"
  echo "Would run: apt-get update && $command"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if ((EUID == 0)); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

# A player at a terminal can type a password; a script or a test must not hang waiting for one.
sudo=(sudo -n)
[[ -t 0 ]] && sudo=(sudo)
if ! command -v sudo >/dev/null; then
  why="sudo is not installed"
elif ! "${sudo[@]}" true; then
  why="sudo does not allow it here"
else
  echo "Installing through sudo: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi
{
  echo "Missing: ${missing[*]}"
  echo "Installing them needs root, and $why. As root, run:"
  echo "  $command"
  echo "then run this again."
} >&2
exit 1
