#!/usr/bin/env bash
# Builds and runs the unit and end-to-end tests on Debian 13 (trixie), in a root made with
# debootstrap from the Debian archive this machine's apt already uses. The root lives outside
# the checkout (KAVELO_DEBIAN13_ROOT, by default /var/cache/kavelo/debian13) so that every clone
# on this machine reuses it; it is made again only when missing, set up again when the set-up's
# package lists changed or a week has passed, and brought up to the archive's packages on every
# run, as a root made that day would be. The build goes to build-debian13/ (or the
# directory given); any further arguments go to ctest (-R NAME runs only some tests). Root only.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-debian13}
shift || true
case $build in /*) ;; *) build=$PWD/$build ;; esac
chroot_dir=${KAVELO_DEBIAN13_ROOT:-/var/cache/kavelo/debian13}
release=trixie
max_age_days=7

# debootstrap, chroot and the mounts need root: through sudo where it allows it without asking.
if [[ $(id -u) != 0 ]]; then
  command -v sudo >/dev/null && sudo -n true 2>/dev/null && exec sudo -n env KAVELO_DEBIAN13_ROOT="$chroot_dir" ${CI:+CI=$CI} "$0" "$build" "$@"
  echo "test-debian13.sh: needs root (debootstrap, chroot, mounts), and sudo does not allow it here" >&2
  exit 1
fi
"$src/scripts/setup.sh"  # debootstrap among the rest

# The archive: the mirror that this machine's own apt sources name.
mirror_of() {  # suite -> the URI of the first source that serves it
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v want="$1" '$2 == want { print $1; exit }'
}
host_release=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(mirror_of "$host_release")
security=$(mirror_of "$host_release-security")
if [[ -z $mirror ]]; then
  echo "test-debian13.sh: this machine's apt names no Debian archive for $host_release to make the root from" >&2
  exit 1
fi
security=${security:-${mirror%/debian/}/debian-security/}

# One run at a time uses the root: a second would share its mounts and its package database.
mkdir -p "$(dirname "$chroot_dir")"
exec 9>"$chroot_dir.lock"
flock 9

stamp_file=$chroot_dir/etc/kavelo-root-stamp
packages_sum=$(cat "$src"/scripts/setup*.sh "$src"/scripts/packages/*.txt | sha256sum | cut -d' ' -f1)
today=$(date -u +%F)

mounted=()
leave() {
  # Whatever the tests left running in the root holds its mounts.
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$chroot_dir" ]] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
  # Run through sudo: the build is the caller's, as their other builds are.
  [[ -n ${SUDO_UID:-} && -d $build ]] && chown -R "$SUDO_UID:$SUDO_GID" "$build"
  return 0
}
trap leave EXIT
trap 'exit 130' INT TERM

mount_in() {  # mount_in TARGET_INSIDE MOUNT_ARGS...
  local target=$chroot_dir$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

in_root() {
  chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI=$CI} DEBIAN_FRONTEND=noninteractive "$@"
}

if [[ ! -d $chroot_dir ]]; then
  echo "-- making the Debian 13 root in $chroot_dir (from $mirror)"
  started=$SECONDS
  rm -rf --one-file-system "$chroot_dir.new"  # a debootstrap cut short may have left mounts in it
  debootstrap --variant=minbase --include=ca-certificates "$release" "$chroot_dir.new" "$mirror" \
    >"$chroot_dir.debootstrap.log" 2>&1 || { tail -20 "$chroot_dir.debootstrap.log" >&2; exit 1; }
  # A half-made root is never taken for a made one.
  rm -rf "$chroot_dir"
  mv "$chroot_dir.new" "$chroot_dir"
  echo "-- debootstrap took $((SECONDS - started)) s"
fi

cat >"$chroot_dir/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
rm -f "$chroot_dir/etc/apt/sources.list"
# Packages installed here never start their services in the host's name.
printf '#!/bin/sh\nexit 101\n' >"$chroot_dir/usr/sbin/policy-rc.d"
chmod 755 "$chroot_dir/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$chroot_dir/etc/resolv.conf" 2>/dev/null || true

mount_in /proc -t proc proc
mount_in /sys --bind /sys
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
mount_in /dev/shm -t tmpfs -o mode=1777 shm
mount_in /tmp -t tmpfs -o mode=1777 tmp
mount_in /run -t tmpfs -o mode=755 run
mkdir -p "$chroot_dir/run/lock"
chmod 1777 "$chroot_dir/run/lock"
mount_in "$src" --bind "$src"
if [[ $build != "$src"/* ]]; then
  mkdir -p "$build"
  mount_in "$build" --bind "$build"
fi

current() {
  [[ -f $stamp_file ]] || return 1
  local sum updated
  sum=$(sed -n 's/^packages=//p' "$stamp_file")
  updated=$(sed -n 's/^updated=//p' "$stamp_file")
  [[ $sum == "$packages_sum" ]] || return 1
  (($(date -u +%s) - $(date -u -d "$updated" +%s) < max_age_days * 86400))
}

if current; then
  echo "-- reusing the Debian 13 root in $chroot_dir ($(sed -n 's/^updated=//p' "$stamp_file"))"
  # A root made today would have today's packages: a reused one takes the same, or a fix (or a
  # fault) that came with an update would be seen only on a new machine.
  in_root apt-get update -qq
  if in_root apt-get -s -o Dpkg::Options::=--force-confold dist-upgrade | grep -q '^Inst '; then
    echo "-- bringing the root's packages up to date"
    in_root apt-get -y -qq -o Dpkg::Options::=--force-confold dist-upgrade >/dev/null
  fi
else
  echo "-- setting up the Debian 13 root"
  started=$SECONDS
  in_root apt-get update -qq
  in_root apt-get -y -qq -o Dpkg::Options::=--force-confold dist-upgrade >/dev/null
  in_root bash "$src/scripts/setup.sh" --in-root
  in_root dbus-uuidgen --ensure || true
  printf 'release=%s\npackages=%s\nupdated=%s\n' "$release" "$packages_sum" "$today" >"$stamp_file"
  echo "-- setting up took $((SECONDS - started)) s"
fi

echo "-- building in $build"
in_root bash "$src/scripts/build.sh" "$build"
echo "-- tests on Debian $(cat "$chroot_dir/etc/debian_version"):" \
  "$(in_root dpkg-query -W -f '${Package} ${Version}, ' orca qt6-base-dev at-spi2-core libsdl2-dev | sed 's/, $//')"
in_root bash -c 'cd "$1" && shift && ctest --output-on-failure --no-tests=error -j2 --timeout 600 "$@"' bash "$build" "$@"
