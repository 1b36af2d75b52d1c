#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzzing build tree (cmake -DTAVREL_FUZZ=ON, see the Makefile),
# all at once, each for the given number of seconds, and prints for each its executions and
# coverage. A crash, leak, hang (10 s for one input) or out-of-memory (2 GB) fails the run and
# leaves the reproducer in <build>/fuzz-artifacts/.
# Usage: fuzz.sh <build> <seconds> [target...]     (default: every target)
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh <build> <seconds> [target...]}" && pwd)
seconds=${2:?seconds}
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi

dict_of() {
  case "$1" in
    fuzz_convert) echo "$source_dir/tests/fuzz/jpeg.dict" ;;
    fuzz_convert_switches)
      cat "$source_dir/tests/fuzz/switches.dict" "$source_dir/tests/fuzz/jpeg.dict" >"$build/fuzz-logs/$1.dict"
      echo "$build/fuzz-logs/$1.dict" ;;
    fuzz_switches) echo "$source_dir/tests/fuzz/switches.dict" ;;
    fuzz_bitmap) echo "$source_dir/tests/fuzz/bitmap.dict" ;;
    fuzz_profile) echo "$source_dir/tests/fuzz/profile.dict" ;;
    fuzz_picture) echo "$source_dir/tests/fuzz/picture.dict" ;;
  esac
}
max_len_of() {
  case "$1" in
    fuzz_switches) echo 1024 ;;
    fuzz_profile) echo 4096 ;;
    *) echo 16384 ;;
  esac
}

mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t"
  # New inputs go to the first folder (kept between runs); the seeds are only read.
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len_of "$t")" -dict="$(dict_of "$t")" -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" \
    "$build/fuzz-corpus/$t" "$build/fuzz-seeds/$t" >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/fuzz-logs/$t.log"
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  edges=$(sed -n 's/.*INFO: Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -n1 || true)
  printf '%-22s %s s, %s executions, %s of %s edges\n' "$t" "$seconds" "${runs:-?}" "${cov:-cov: ?}" "${edges:-?}"
  if [[ $rc -ne 0 ]]; then
    status=1
    echo "FAIL: $t (exit $rc); reproducer in $build/fuzz-artifacts/, log $log:" >&2
    grep -E 'ERROR|SUMMARY|tavrel fuzz target|Test unit written|#[0-9]+ 0x' "$log" | head -n 20 >&2
  fi
done
exit $status
