#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end (each end-to-end test
# starts its own Xvfb, window manager and sound server), then a whole game played on a
# link-time-optimised build, then the Windows build's tests under Wine, then two builds of
# what ships compared byte for byte (scripts/test-reproducible.sh), then the portable unit
# tests cross-built for arm64 and s390x under qemu-user (scripts/test-cross.sh), then the Linux suite
# again in a build with AddressSanitizer and UndefinedBehaviorSanitizer, then each reader of
# outside input fuzzed under the same sanitizers (scripts/fuzz.sh), then the unit and
# end-to-end tests once more on Debian 13, in a root of its own (scripts/test-debian13.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test

echo "== build"
"$root/scripts/build.sh" "$root/build" -DKAVELO_TESTS=ON
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j2 --timeout 600)

echo "== link-time-optimised build: a whole game, and Qt's data reached without copies"
lto=$root/build-lto
cmake -S "$root" -B "$lto" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON >/dev/null
cmake --build "$lto" -j"$(nproc)" --target kavelo kavelo_click copyreloc_fixture
(cd "$lto" && ctest --output-on-failure --no-tests=error --timeout 600 -R '^(qt_copy_relocations|e2e_full_game)$')

echo "== Windows build and its tests under Wine"
"$root/scripts/test-windows.sh" "$root/build-win"

echo "== reproducible builds: what ships, built twice and compared"
started=$SECONDS
"$root/scripts/test-reproducible.sh" "$root/build-repro"
echo "== reproducible builds took $((SECONDS - started)) s"

# The portable unit tests on 64-bit ARM and on the big-endian s390x, under qemu-user.
for arch in arm64 s390x; do
  echo "== $arch"
  "$root/scripts/test-cross.sh" "$arch" "$root/build-$arch"
done

echo "== sanitizer build"
"$root/scripts/build.sh" "$root/build-asan" -DKAVELO_TESTS=ON -DKAVELO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests under sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
# The set-up tests check the scripts, not the program: once is enough.
(cd "$root/build-asan" && ctest --output-on-failure --no-tests=error -j2 --timeout 900 -LE setup)
echo "== fuzzing: each reader of outside input, 45 s a target, two at a time"
started=$SECONDS
"$root/scripts/fuzz.sh" "$root/build-fuzz" 45
echo "== fuzzing took $((SECONDS - started)) s"

echo "== Debian 13: the unit, end-to-end and package tests in a Debian 13 root"
started=$SECONDS
"$root/scripts/test-debian13.sh" "$root/build-debian13"
echo "== Debian 13 part: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s; the whole run: $((SECONDS / 60)) min"
