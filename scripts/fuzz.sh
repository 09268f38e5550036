#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) and runs each
# for SECONDS (default 20) on its starting inputs and what earlier runs added;
# "ci" shares four minutes among all targets. A crash, a hang or a run past
# the memory limit stops a target and leaves its input in
# build/fuzz/findings; the script then fails.
#   bash scripts/fuzz.sh [SECONDS|ci] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZUB_WERROR=ON -DZUB_SANITIZE=ON -DZUB_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target zub_fuzz
rm -rf "$build/seeds"
"$build/fuzz/zub_fuzz_seeds" "$build/seeds"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in "$build"/fuzz/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi
if [[ "$seconds" == ci ]]; then
  seconds=$((240 / ${#targets[@]}))
  ((seconds >= 5)) || seconds=5
fi
mkdir -p "$build/findings"
failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  echo "== $target: ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4194304 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$corpus" "$seeds" 2>"$build/$target.log"; then
    failed=1
    tail -n 40 "$build/$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$build/$target.log" || true
done
exit "$failed"
