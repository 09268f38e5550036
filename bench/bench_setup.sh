# What the benchmarks share: the paths, the Release build of zub and the
# benchmark tools, the synthetic tree, and the timing helpers. Sourced by
# run_scan_bench.sh, run_clean_bench.sh, run_batch_bench.sh and
# run_memory_bench.sh, which set here and bench_name first.
# shellcheck shell=bash

repo="$(dirname "$here")"
build="$repo/build/bench"
work="$build/scan-bench"
tree="$work/tree"
runs="${BENCH_RUNS:-3}"
zub="${BENCH_ZUB:-$build/zub}"  # BENCH_ZUB: another build of zub to measure
tools="$build/bench"

say() { printf '%s\n' "$*" >&2; }
fail() { say "$bench_name: $*"; exit 1; }

command -v python3 >/dev/null || fail "python3 is not installed"

# Builds zub and the tools.
build_tools() {
  # Release without ZUB_WERROR: GCC 12 at -O3 warns falsely (-Wrestrict)
  # inside std::string; the warning-clean build is the default one.
  say "building zub and the benchmark tools (Release) in build/bench"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_WERROR=OFF \
    -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$build" bench_tools >/dev/null
}

# Builds zub and the tools, and writes the tree unless it is there already
# and make_tree.cpp is unchanged.
build_and_write_tree() {
  build_tools
  mkdir -p "$work"
  local stamp
  stamp="$(sha256sum "$here/make_tree.cpp" | cut -d' ' -f1)"
  if [[ ! -d "$tree" || "$(cat "$work/tree.stamp" 2>/dev/null)" != "$stamp" ]]; then
    say "writing the synthetic tree"
    rm -rf "$tree" "$work/tree.stamp"
    "$tools/bench_make_tree" "$tree" >"$work/planted.txt"
    echo "$stamp" >"$work/tree.stamp"
  fi
}

# wall_time NAME ARGS...: one run of run_NAME; prints its wall time in seconds.
wall_time() {
  local name="$1" start end
  shift
  start=$EPOCHREALTIME
  "run_$name" "$@"
  end=$EPOCHREALTIME
  python3 -c "print(f'{$end - $start:.3f}')"
}

# lesser A B: the smaller of two times, A when B is empty.
lesser() { python3 -c "import sys; a, b = sys.argv[1], sys.argv[2]; print(a if not b or float(a) < float(b) else b)" "$1" "$2"; }

# best_of NAME ARGS...: one untimed warm-up run, then $runs timed runs;
# prints the best wall time in seconds.
best_of() {
  local best="" k
  "run_$1" "${@:2}"
  for ((k = 0; k < runs; k++)); do best=$(lesser "$(wall_time "$@")" "$best"); done
  echo "$best"
}

# timed_turns PREPARE NAME...: $runs turns of one timed run of each NAME,
# PREPARE run before each run; prints the best wall time of each NAME, in
# order.
timed_turns() {
  local prepare="$1" k i
  shift
  local names=("$@") best=()
  for ((k = 0; k < runs; k++)); do
    for i in "${!names[@]}"; do
      "$prepare"
      best[i]=$(lesser "$(wall_time "${names[i]}")" "${best[i]:-}")
    done
  done
  echo "${best[*]}"
}

# best_of_turns NAME...: as best_of for each, the names taking turns, so
# that a slow spell of this machine falls on all alike; prints the best
# time of each, in order.
best_of_turns() {
  local name
  for name in "$@"; do "run_$name"; done
  timed_turns true "$@"
}

# drop_caches: empties the page cache (needs root); false when not allowed.
drop_caches() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }

# cold_best_of_turns NAME...: as best_of_turns, with the page cache emptied
# before every run and no untimed run (call it once drop_caches has shown
# it is allowed).
cold_best_of_turns() { timed_turns drop_caches "$@"; }

# small_files DIR COUNT: COUNT empty files in folders of 100 (made once).
small_files() {
  [[ "$(cat "$1.stamp" 2>/dev/null)" == "$2" ]] && return
  say "writing $2 empty files"
  rm -rf "$1" "$1.stamp"
  python3 -c '
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    folder = os.path.join(root, f"d{n // 10000:03}", f"e{n // 100 % 100:02}")
    if n % 100 == 0:
        os.makedirs(folder)
    open(os.path.join(folder, f"f{n % 100:02}.dat"), "w").close()
' "$1" "$2"
  echo "$2" >"$1.stamp"
}

# peak_kib CMD...: the largest resident set of the command, in KiB (GNU
# time measures the command alone, not a forked copy of its caller).
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/peak.txt" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/peak.txt"
}
