#!/usr/bin/env bash
# The scan benchmark: one full SCAN run of ZUB over a synthetic tree of
# 20,000 files, timed against a plain walk that reads the head of every file
# and against YARA with the same 28 signatures. See bench/README.md.
#
#   bash bench/run_scan_bench.sh
#
# Environment: BENCH_RUNS (timed runs per tool, default 3).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_scan_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
results="$here/results/latest.txt"

command -v yara >/dev/null || fail "yara is not installed"
build_and_write_tree

# One folder of many long names, each of which ZUB shows under an alias.
long_names="$work/long-names"
long_count=100000
if [[ "$(find "$long_names" -type f 2>/dev/null | wc -l)" -ne $long_count ]]; then
  say "writing one folder of $long_count long names"
  rm -rf "$long_names"
  python3 -c '
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for n in range(count):
    open(os.path.join(folder, f"file number {n}.bin"), "w").close()
' "$long_names" "$long_count"
fi

"$tools/bench_make_yara_rules" >"$work/zub.yar"
printf '\x00\x50\x00\x50\x0d' >"$work/scan.keys"  # down, down, Enter: SCAN

# ---- timing ---------------------------------------------------------------------
run_zub() {
  rm -f "$work/zub.report"
  local rc=0
  "$zub" --turbo --drive "C:$tree" --keys "$work/scan.keys" --report "$work/zub.report" \
    >/dev/null 2>"$work/zub.err" || rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc, not 3 (key script used up): $(cat "$work/zub.err")"
}

run_zub_long() {
  local rc=0
  "$zub" --turbo --drive "C:$long_names" --keys "$work/scan.keys" >/dev/null 2>"$work/zub.err" ||
    rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc over the long names: $(cat "$work/zub.err")"
}

run_plain() { "$tools/bench_plain_walk" "$tree" >"$work/plain.out"; }

run_walk4() { "$tools/bench_plain_walk" "$tree" 4 >"$work/walk4.out"; }

# syscalls_per_file FILES CMD...: the system calls of the command and all
# its threads (strace -f; calls strace has no name for are counted too),
# divided by FILES.
syscalls_per_file() {
  local files="$1" calls
  shift
  strace -f -qq -o "$work/strace.out" "$@" >/dev/null 2>&1 || true
  calls=$(grep -cvE '^[0-9]+ +(<\.\.\.|\+\+\+|---)' "$work/strace.out")
  python3 -c "print(f'{$calls / $files:.2f}')"
}

# with_load CMD...: the command while one busy thread per processor runs.
with_load() {
  local pids=() k rc=0
  for ((k = 0; k < $(nproc); k++)); do
    bash -c 'while :; do :; done' &
    pids+=($!)
  done
  "$@" || rc=$?
  kill "${pids[@]}"
  wait "${pids[@]}" 2>/dev/null || true
  return $rc
}

run_yara() { yara -r -w -m -p "$1" "$2" "$tree" >"$work/yara.out"; }

say "timing: best of $runs warm runs each (ZUB and the plain walk in turns)"
read -r zub_time plain_time < <(best_of_turns zub plain)
long_time=$(best_of zub_long)
yara1_time=$(best_of yara 1 "$work/zub.yar")
yara4_time=$(best_of yara 4 "$work/zub.yar")
# The same without onehalf, whose rule is the costly one for YARA.
python3 -c '
import sys
rules = open(sys.argv[1]).read().split("rule ")
print("".join("rule " + r for r in rules[1:] if not r.startswith("zub_11_")))
' "$work/zub.yar" >"$work/zub-no11.yar"
yara_no11_time=$(best_of yara 4 "$work/zub-no11.yar")
run_yara 4 "$work/zub.yar"

# ---- the folder drive against the bare walk on 4 threads ---------------------------
say "folder drive: warm, loaded, system calls, cold, memory"
read -r zub_warm walk4_warm < <(best_of_turns zub walk4)
read -r zub_loaded walk4_loaded < <(with_load best_of_turns zub walk4)
tree_files=$(find "$tree" -type f | wc -l)
zub_calls=$(syscalls_per_file "$tree_files" "$zub" --turbo --drive "C:$tree" --keys "$work/scan.keys")
walk4_calls=$(syscalls_per_file "$tree_files" "$tools/bench_plain_walk" "$tree" 4)
if [[ ${BENCH_COLD:-0} == 1 ]] && drop_caches; then
  zub_cold=$(wall_time zub)
  drop_caches
  walk4_cold=$(wall_time walk4)
else
  zub_cold=0 walk4_cold=0  # not measured: set BENCH_COLD=1 as root
fi
small_files "$work/small-20000" 20000
small_files "$work/small-200000" 200000
kib_20000=$(peak_kib "$zub" --turbo --drive "C:$work/small-20000" --keys "$work/scan.keys")
kib_200000=$(peak_kib "$zub" --turbo --drive "C:$work/small-200000" --keys "$work/scan.keys")
folder_report=$(python3 - "$zub_warm" "$walk4_warm" "$zub_loaded" "$walk4_loaded" "$zub_calls" \
  "$walk4_calls" "$zub_cold" "$walk4_cold" "$kib_20000" "$kib_200000" <<'EOF'
import sys
zw, ww, zl, wl, zc, wc, zcold, wcold = map(float, sys.argv[1:9])
k20, k200 = map(int, sys.argv[9:11])
ok = lambda good: "met" if good else "MISSED"
print(f"ZUB SCAN warm {zw:.3f} s, bare walk on 4 threads {ww:.3f} s: "
      f"{zw / ww:.2f} (target <= 1.2: {ok(zw / ww <= 1.2)})")
slow_z, slow_w = zl / zw, wl / ww
print(f"loaded (one busy thread per processor): ZUB {zl:.3f} s ({slow_z:.2f} x warm), "
      f"walk {wl:.3f} s ({slow_w:.2f} x warm): {zl / wl:.2f} (target <= 1.5: {ok(zl / wl <= 1.5)})")
print(f"system calls per file: ZUB {zc:.2f}, bare walk {wc:.2f} (target <= 5: {ok(zc <= 5)})")
if zcold > 0:
    print(f"cold: ZUB {zcold:.3f} s, bare walk {wcold:.3f} s: {zcold / wcold:.2f} "
          f"(target <= 1: {ok(zcold <= wcold)})")
else:
    print("cold: not measured (BENCH_COLD=1 as root drops the page cache)")
print(f"peak memory, SCAN of 20,000 small files {k20 / 1024:.1f} MiB, of 200,000 "
      f"{k200 / 1024:.1f} MiB: {k200 / k20:.2f} (targets < 32 MiB: {ok(k200 < 32 * 1024)}, "
      f"<= 1.25: {ok(k200 <= 1.25 * k20)})")
EOF
)

# ---- same finds? --------------------------------------------------------------
compare=$(python3 "$here/compare_finds.py" --tree "$tree" --report "$work/zub.report" \
  --yara "$work/yara.out" --expected "$work/planted.txt") && agree=yes || agree=no

# ---- figures --------------------------------------------------------------------
files=$(find "$tree" -type f | wc -l)
folders=$(find "$tree" -mindepth 1 -type d | wc -l)
megabytes=$(du -sm --apparent-size "$tree" | cut -f1)
report=$(python3 - "$zub_time" "$plain_time" "$yara1_time" "$yara4_time" "$yara_no11_time" \
  "$files" "$folders" "$megabytes" "$(yara --version)" "$agree" <<'EOF'
import sys
zub, plain, y1, y4, y_no11 = map(float, sys.argv[1:6])
files, folders, mb, yara_version, agree = sys.argv[6:11]
yara = min(y1, y4)
zub_plain = zub / plain
yara_zub = yara / zub
ok = lambda good: "met" if good else "MISSED"
print(f"tree: {files} files in {folders} folders, {mb} MiB (synthetic, seeded)")
print(f"ZUB SCAN (--turbo, Release):        {zub:8.3f} s")
print(f"plain walk (head of every file):    {plain:8.3f} s")
print(f"YARA {yara_version} -r (best of -p 1 {y1:.3f} s, -p 4 {y4:.3f} s): {yara:8.3f} s")
print(f"YARA -p 4 without the onehalf rule: {y_no11:8.3f} s")
print(f"ZUB / plain = {zub_plain:6.2f}   (target <= 1.5: {ok(zub_plain <= 1.5)})")
print(f"YARA / ZUB  = {yara_zub:6.2f}   (target >= 5:   {ok(yara_zub >= 5)})")
print(f"ZUB and YARA report the same infected files: {agree}")
EOF
)
mkdir -p "$(dirname "$results")"
long_line=$(python3 -c '
import sys
t, n = float(sys.argv[1]), int(sys.argv[2])
verdict = "met" if t < 1 else "MISSED"
print(f"ZUB SCAN of one folder of {n:,} long names: {t:8.3f} s   (target < 1 s: {verdict})")
' "$long_time" "$long_count")
{
  echo "$report"
  echo "$long_line"
  echo "$folder_report"
  echo "$compare"
} | tee "$results"
[[ $agree == yes ]]
