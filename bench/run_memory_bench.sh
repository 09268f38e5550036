#!/usr/bin/env bash
# The memory-scan benchmark: ScanMemory over a whole 1 MiB image and the
# start-up to the main menu, in the process (bench_memory), and the whole
# zub process from its start to the main menu. See bench/README.md.
#
#   bash bench/run_memory_bench.sh
#
# Environment: BENCH_RUNS (timed runs, default 50).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_memory_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
runs="${BENCH_RUNS:-50}"
results="$here/results/memory.txt"

build_tools

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c"
: >"$scratch/none.keys"

# The zub process: started, through the memory scan to the main menu, where
# the empty key script ends it with exit code 3.
best_ns=
for ((i = 0; i <= runs; i++)); do
  start=$(date +%s%N)
  code=0
  "$zub" --drive "C:$scratch/c" --keys "$scratch/none.keys" --turbo >/dev/null 2>&1 || code=$?
  end=$(date +%s%N)
  [[ $code -eq 3 ]] || fail "zub ended with $code, not at the menu"
  ((i == 0)) && continue  # warm
  ns=$((end - start))
  [[ -z $best_ns || $ns -lt $best_ns ]] && best_ns=$ns
done

{
  "$tools/bench_memory" "$runs"
  best_ms=$(awk -v ns="$best_ns" 'BEGIN { printf "%.3f", ns / 1e6 }')
  met=$(awk -v ns="$best_ns" 'BEGIN { print (ns < 30e6) ? "met" : "MISSED" }')
  printf '%-44s best %7s ms                    (target < 30 ms: %s)\n' \
    "zub process, start to the main menu" "$best_ms" "$met"
} | tee "$results"
