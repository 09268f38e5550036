#!/usr/bin/env bash
# The clean benchmark: one full CLEAN run of ZUB over a fresh copy of the
# scan benchmark's tree, timed against a SCAN run over a fresh copy of the
# same tree. See bench/README.md.
#
#   bash bench/run_clean_bench.sh
#
# Environment: BENCH_RUNS (timed runs per mode, default 3).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_clean_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
results="$here/results/clean-latest.txt"

build_and_write_tree

copy="$work/clean-tree"
printf '\x00\x50\x00\x50\x0d' >"$work/scan.keys"  # down, down, Enter: SCAN
# Down four times, Enter: CLEAN; then a key for every message a find may show.
{
  printf '\x00\x50\x00\x50\x00\x50\x00\x50\x0d'
  printf ' %.0s' {1..64}
} >"$work/clean.keys"

fresh_copy() {
  rm -rf "$copy"
  cp -a "$tree" "$copy"
}

# run_mode NAME KEYS: a whole run over the copy, its report in NAME.report.
run_mode() {
  local report="$work/$1.report" rc=0
  rm -f "$report"
  "$zub" --turbo --drive "C:$copy" --keys "$2" --report "$report" >/dev/null \
    2>"$work/zub.err" || rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc, not 3 (key script used up): $(cat "$work/zub.err")"
  grep -q "^$3 of C:" "$report" || fail "the $3 run did not come to its summary"
}
run_scan_copy() { run_mode scan-copy "$work/scan.keys" SCAN; }
run_clean_copy() { run_mode clean "$work/clean.keys" CLEAN; }

say "timing: best of $runs runs each, SCAN and CLEAN in turns, each on a fresh copy"
best_scan=""
best_clean=""
fresh_copy
run_clean_copy  # warm-up
for ((k = 0; k < runs; k++)); do
  fresh_copy
  best_scan=$(lesser "$(wall_time scan_copy)" "$best_scan")
  fresh_copy
  best_clean=$(lesser "$(wall_time clean_copy)" "$best_clean")
done

count() { grep -c "^    $1" "$work/clean.report" || true; }
found=$(sed -n 's/^Number of virus found *\([0-9-]*\) .*/\1/p' "$work/clean.report" | tail -1)
removed=$(sed -n 's/.*Number of virus removed *\([0-9-]*\)$/\1/p' "$work/clean.report" | tail -1)
files=$(find "$tree" -type f | wc -l)
megabytes=$(du -sm --apparent-size "$tree" | cut -f1)
mkdir -p "$(dirname "$results")"
{
  echo "tree: $files files, $megabytes MiB (the scan benchmark's, copied afresh for each run)"
  printf 'ZUB SCAN  (--turbo, Release): %8.3f s\n' "$best_scan"
  printf 'ZUB CLEAN (--turbo, Release): %8.3f s\n' "$best_clean"
  python3 -c "import sys; print(f'CLEAN - SCAN = {float(sys.argv[2]) - float(sys.argv[1]):.3f} s')" \
    "$best_scan" "$best_clean"
  echo "finds: $found, removed: $removed (removed $(count removed), deleted $(count deleted)," \
    "not removed $(count 'not removed')); a key answered each message"
} | tee "$results"
rm -rf "$copy"
