#!/usr/bin/env bash
# The batch benchmark: a batch scan of the benchmark tree against the bare
# walk of it on 4 threads; 2,000 floppy images scanned with --jobs against
# --jobs 1 (the same report); the peak memory of one job over 1,000,000
# small files. See bench/README.md.
#
#   bash bench/run_batch_bench.sh
#
# Environment: BENCH_RUNS (timed runs, default 3), BENCH_FLOPPIES (default
# 2000), BENCH_MANY_FILES (default 1000000), BENCH_COLD=1 (as root: the
# tree also with the page cache emptied before each run).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_batch_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
results="$here/results/batch.txt"
floppy_count="${BENCH_FLOPPIES:-2000}"
many_count="${BENCH_MANY_FILES:-1000000}"

for tool in mformat mcopy; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
build_and_write_tree

run_batch_tree() {
  local rc=0
  "$zub" --batch scan "$tree" >"$work/batch-tree.report" 2>"$work/batch.err" || rc=$?
  [[ $rc -eq 4 ]] || fail "the batch scan of the tree ended with $rc, not 4: $(cat "$work/batch.err")"
}
run_walk4() { "$tools/bench_plain_walk" "$tree" 4 >"$work/walk4.out"; }
# The interactive program's SCAN of the same tree, for what the batch adds.
printf '\x00\x50\x00\x50\x0d' >"$work/scan.keys"  # down, down, Enter: SCAN
run_zub_tree() {
  local rc=0
  "$zub" --turbo --drive "C:$tree" --keys "$work/scan.keys" >/dev/null 2>&1 || rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc, not 3"
}

# ---- 2,000 floppies -------------------------------------------------------------
# Two 1.44 MB FAT12 templates of 36 files from the tree, one with a planted
# sample besides; every 25th image is a copy of the infected one.
floppies="$work/floppies"
if [[ "$(ls "$floppies" 2>/dev/null | wc -l)" -ne "$floppy_count" ]]; then
  say "writing $floppy_count floppy images"
  rm -rf "$floppies" "$work/floppy-templates"
  mkdir -p "$floppies" "$work/floppy-templates"
  clean_img="$work/floppy-templates/clean.img"
  infected_img="$work/floppy-templates/infected.img"
  mformat -C -f 1440 -i "$clean_img" ::
  mapfile -t picked < <(find "$tree" -type f -size -30k -size +1k | sort | head -36)
  n=0
  for file in "${picked[@]}"; do
    MTOOLS_NO_VFAT=1 mcopy -i "$clean_img" "$file" "::F$n.${file##*.}" 2>/dev/null || true
    n=$((n + 1))
  done
  cp "$clean_img" "$infected_img"
  sample="$tree/$(head -1 "$work/planted.txt" | cut -f1)"
  mcopy -i "$infected_img" "$sample" "::SAMPLE.${sample##*.}"
  for ((i = 0; i < floppy_count; i++)); do
    name=$(printf 'disk%04d.img' "$i")
    if ((i % 25 == 0)); then cp "$infected_img" "$floppies/$name"; else cp "$clean_img" "$floppies/$name"; fi
  done
fi
find "$floppies" -name '*.img' | sort >"$work/floppies.list"

run_floppies() {
  local rc=0
  "$zub" --batch scan --jobs "$1" --from "$work/floppies.list" >"$work/floppies-$1.report" \
    2>"$work/batch.err" || rc=$?
  [[ $rc -eq 4 ]] || fail "the floppy batch ended with $rc, not 4: $(cat "$work/batch.err")"
}

# ---- many small files -----------------------------------------------------------
many="$work/many-files"
small_files "$many" "$many_count"

# ---- timing ---------------------------------------------------------------------
say "timing: best of $runs warm runs each (the three over the tree in turns)"
jobs=$(nproc)
read -r batch_tree_time zub_tree_time walk4_time < <(best_of_turns batch_tree zub_tree walk4)
if [[ ${BENCH_COLD:-0} == 1 ]] && drop_caches; then
  say "timing: best of $runs cold runs each"
  read -r batch_cold zub_cold walk4_cold < <(cold_best_of_turns batch_tree zub_tree walk4)
else
  batch_cold=0 zub_cold=0 walk4_cold=0  # not measured: set BENCH_COLD=1 as root
fi
floppies_many_time=$(best_of floppies "$jobs")
floppies_one_time=$(wall_time floppies 1)
cmp -s "$work/floppies-1.report" "$work/floppies-$jobs.report" && same=yes || same=no
infected_found=$(grep -c $'\tfound\t' "$work/floppies-1.report" || true)
say "peak memory over $many_count files"
many_kib=$(peak_kib "$zub" --batch scan --jobs 1 "$many")
tree_kib=$(peak_kib "$zub" --batch scan --jobs 1 "$tree")

report=$(python3 - "$batch_tree_time" "$walk4_time" "$floppies_one_time" "$floppies_many_time" \
  "$jobs" "$same" "$floppy_count" "$infected_found" "$many_count" "$many_kib" "$tree_kib" \
  "$zub_tree_time" "$batch_cold" "$zub_cold" "$walk4_cold" <<'PY'
import sys
tree, walk4, one, many = map(float, sys.argv[1:5])
jobs, same, floppies, found, files, many_kib, tree_kib = sys.argv[5:12]
zub_tree, tree_cold, zub_cold, walk4_cold = map(float, sys.argv[12:16])
ok = lambda good: "met" if good else "MISSED"
print(f"batch scan of the benchmark tree   {tree:8.3f} s")
print(f"interactive SCAN of the same tree   {zub_tree:8.3f} s")
print(f"bare walk on 4 threads              {walk4:8.3f} s")
print(f"  ratio {tree / walk4:.2f} (target at most 1.2, warm): {ok(tree / walk4 <= 1.2)}")
if tree_cold > 0:
    print(f"cold: batch {tree_cold:.3f} s, interactive SCAN {zub_cold:.3f} s, "
          f"bare walk on 4 threads {walk4_cold:.3f} s")
    print(f"  ratio {tree_cold / walk4_cold:.2f} (target at most 1, cold): "
          f"{ok(tree_cold <= walk4_cold)}")
else:
    print("cold: not measured (BENCH_COLD=1 as root drops the page cache)")
print(f"{floppies} floppy images, --jobs 1        {one:8.3f} s")
print(f"{floppies} floppy images, --jobs {jobs:<3}      {many:8.3f} s")
print(f"  speed-up {one / many:.1f} (target at least 10): {ok(one / many >= 10)}; "
      f"same report: {same}; finds: {found}")
mib = int(many_kib) / 1024
print(f"peak memory of one job, {files} files: {mib:.1f} MiB (target under 64): {ok(mib < 64)}")
print(f"peak memory of one job, the benchmark tree: {int(tree_kib) / 1024:.1f} MiB")
PY
)
echo "$report"
{
  echo "# zub batch benchmark, $(date -u +%Y-%m-%d), $(nproc) processors"
  echo "$report"
} >"$results"
[[ $same == yes ]] || fail "--jobs 1 and --jobs $jobs gave different reports"
