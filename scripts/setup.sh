#!/usr/bin/env bash
# Installs the Debian packages a task needs, skipping what is there.
#
#   setup.sh [--list | --dry-run] [--in-root] [play | windows | test]...
#
#   play     build and play the game (scripts/play.sh)
#   windows  the player's set and the Windows cross-build (scripts/build-windows.sh, its tests)
#   test     everything scripts/test.sh runs: the player's set, the tests', the Windows build's,
#            the cross builds for other architectures (cross.txt) and what makes the Debian 13
#            root (host.txt)
#   (none)   as test
#   --in-root  inside the Debian 13 test root: the Windows build, the cross builds and the
#            making of the root stay with the host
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
in_root=0
sets=()
for arg in "$@"; do
  case $arg in
    --list) mode=list ;;
    --dry-run) mode=dry-run ;;
    --in-root) in_root=1 ;;
    play) sets+=(play) ;;
    windows) sets+=(play windows) ;;
    test) sets+=(play test windows cross host) ;;
    *) echo "usage: $0 [--list | --dry-run] [--in-root] [play | windows | test]..." >&2; exit 2 ;;
  esac
done
((${#sets[@]})) || sets=(play test windows cross host)
if ((in_root)); then
  kept=()
  for set in "${sets[@]}"; do [[ $set == windows || $set == cross || $set == host ]] || kept+=("$set"); done
  sets=("${kept[@]}")
fi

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
# The locales the translated games are played under in the tests.
locales=()
if [[ " ${sets[*]} " == *" test "* ]]; then
  for l in de_DE.UTF-8 ru_RU.UTF-8 pl_PL.UTF-8; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || locales+=("$l")
  done
fi
wanted=("${missing[@]}" "${locales[@]}")
((${#wanted[@]})) || exit 0

command="apt-get install -y --no-install-recommends ${missing[*]}"
((${#missing[@]})) || command=
if ((${#locales[@]})); then
  command+="${command:+ && }printf '%s UTF-8\\n' ${locales[*]} >> /etc/locale.gen && locale-gen"
fi
if [[ $mode == dry-run ]]; then
  echo "Missing: ${wanted[*]}"
  echo "Would run: apt-get update && $command"
  exit 0
fi

# Runs as root: itself when it is root, else through sudo; a player at a terminal can type a
# password, a script or a test must not hang waiting for one.
if ((EUID == 0)); then
  as_root=(env DEBIAN_FRONTEND=noninteractive)
else
  sudo=(sudo -n)
  [[ -t 0 ]] && sudo=(sudo)
  if ! command -v sudo >/dev/null; then
    why="sudo is not installed"
  elif ! "${sudo[@]}" true; then
    why="sudo does not allow it here"
  else
    as_root=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive)
  fi
  if [[ -n ${why:-} ]]; then
    {
      echo "Missing: ${wanted[*]}"
      echo "Installing them needs root, and $why. As root, run:"
      echo "  $command"
      echo "then run this again."
    } >&2
    exit 1
  fi
fi

if ((${#missing[@]})); then
  echo "Installing${sudo:+ through sudo}: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ((${#locales[@]})); then
  echo "Generating the locales: ${locales[*]}"
  for l in "${locales[@]}"; do
    grep -qE "^# *${l} UTF-8" /etc/locale.gen && "${as_root[@]}" sed -i "s/^# *${l} UTF-8/${l} UTF-8/" /etc/locale.gen
    grep -qx "${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${as_root[@]}" locale-gen >/dev/null
fi
