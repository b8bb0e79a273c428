#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz/ (each reader of outside input) with clang's libFuzzer
# under AddressSanitizer and UndefinedBehaviorSanitizer, into build-fuzz/ (or the directory
# given), and runs each from its seed corpus for a bounded time, two at a time. Prints each
# target's executions and coverage. A crash, a leak, an input slower than the timeout or an
# allocation beyond the limit fails the run; the input that did it stays in <build>/artifacts/.
#
#   fuzz.sh [BUILD_DIR] [SECONDS_EACH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
seconds=${2:-45}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac

# Per target: the longest input tried. The game's own files are a few KB; these leave room to
# declare any size and to hold several blocks or images.
declare -A max_len=([wave]=16384 [catalogue]=16384 [plural]=4096 [languages]=1024 [icon]=16384)
targets=(wave catalogue plural languages icon)
# No input may take ten seconds (the slowest seen take a few milliseconds), nor allocate more
# than the largest clip the sound worker converts (128 MB) with room to spare.
limits=(-timeout=10 -malloc_limit_mb=256 -rss_limit_mb=2048)

CXX=clang++ cmake -S "$root/tests/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
mkdir -p "$dir/artifacts"

run() {  # run TARGET: fuzzes it, the log in $dir/TARGET.log
  local t=$1
  mkdir -p "$dir/corpus/$t"
  # New inputs go to the build's corpus; the seeds in the tree stay as they are.
  "$dir/fuzz_$t" "$dir/corpus/$t" "$root/tests/fuzz/corpus/$t" -max_total_time="$seconds" \
    -max_len="${max_len[$t]}" "${limits[@]}" -artifact_prefix="$dir/artifacts/$t-" \
    -print_final_stats=1 >"$dir/$t.log" 2>&1
}

report() {  # report TARGET STATUS
  local t=$1 status=$2 log=$dir/$1.log
  local runs cov ft corp
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  read -r cov ft corp < <(grep -E '^#[0-9]+' "$log" | tail -1 |
    sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 \2 \3/') || true
  if ((status == 0)); then
    echo "fuzz_$t: ${runs:-?} executions in $seconds s, coverage ${cov:-?} edges (${ft:-?} features), corpus ${corp:-?} inputs: passed"
    return 0
  fi
  echo "fuzz_$t: FAILED (status $status) after ${runs:-?} executions; the end of $log:"
  tail -40 "$log" | sed 's/^/  /'
  grep -h 'Test unit written to' "$log" | sed 's/^.*Test unit written to /  reproducer: /' || true
  echo "  reproduce with: $dir/fuzz_$t <reproducer>"
  return 1
}

failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for t in "${pair[@]}"; do
    run "$t" &
    pids+=($!)
  done
  for k in "${!pair[@]}"; do
    status=0
    wait "${pids[k]}" || status=$?
    report "${pair[k]}" "$status" || failed=1
  done
done
exit $failed
