#!/usr/bin/env bash
# The image benchmark: one full SCAN run of ZUB over the same files twice,
# once in a host folder and once in a 64 MiB FAT16 hard-disk image, timed
# side by side. See bench/README.md.
#
#   bash bench/run_image_bench.sh
#
# Environment: BENCH_RUNS (timed runs per drive, default 3), BENCH_ZUB (the
# zub to time instead of the Release build's: an older build, for a figure
# before a change).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_image_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
results="$here/results/image.txt"

for tool in truncate sfdisk mkfs.fat mcopy; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
build_and_write_tree
zub="${BENCH_ZUB:-$zub}"

# The files: the planted samples, then the benchmark tree's first files in
# path order, up to 48 MiB, so that they fill three quarters of the image.
files="$work/image-files"
image="$work/image-files.img"
stamp="$(cat "$work/tree.stamp")-$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)"
if [[ ! -f "$image" || "$(cat "$work/image.stamp" 2>/dev/null)" != "$stamp" ]]; then
  say "copying files of the tree into a folder and a 64 MiB FAT16 image"
  rm -rf "$files" "$image" "$work/image.stamp"
  python3 - "$tree" "$files" $((48 * 1024 * 1024)) "$work/planted.txt" <<'EOF'
import os, shutil, sys
tree, files, budget, planted = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def everything():
    for line in open(planted):
        yield os.path.join(tree, line.split("\t")[0])
    for folder, dirs, names in os.walk(tree):
        dirs.sort()
        for name in sorted(names):
            yield os.path.join(folder, name)
used = 0
for source in everything():
    target = os.path.join(files, os.path.relpath(source, tree))
    size = os.path.getsize(source)
    if used + size > budget or os.path.exists(target):
        continue
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    used += size
EOF
  # One primary FAT16 partition from sector 63, 2 KB clusters, as the
  # tests' hard disks.
  truncate -s 64M "$image"
  printf 'label: dos\nstart=63, size=%d, type=6\n' $((64 * 2048 - 63)) | sfdisk "$image" >/dev/null
  mkfs.fat -F 16 -s 4 -h 63 --offset 63 "$image" $(((64 * 2048 - 63) / 2)) >/dev/null
  mcopy -s -i "$image@@$((63 * 512))" "$files"/* ::/
  echo "$stamp" >"$work/image.stamp"
fi

printf '\x00\x50\x00\x50\x0d' >"$work/scan.keys"  # down, down, Enter: SCAN

# run_scan SOURCE REPORT: one SCAN of drive C: over a folder or an image.
run_scan() {
  rm -f "$2"
  local rc=0
  "$zub" --turbo --drive "C:$1" --keys "$work/scan.keys" --report "$2" >/dev/null \
    2>"$work/image-zub.err" || rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc, not 3 (key script used up): $(cat "$work/image-zub.err")"
}
run_folder() { run_scan "$files" "$work/folder.report"; }
run_image() { run_scan "$image" "$work/image.report"; }

say "timing: best of $runs warm runs each (folder and image in turns)"
run_folder
run_image
folder_time="" image_time=""
for ((k = 0; k < runs; k++)); do
  folder_time=$(lesser "$(wall_time folder)" "$folder_time")
  image_time=$(lesser "$(wall_time image)" "$image_time")
done

# The reads of the image file in one SCAN, counted by strace where it is.
image_reads="n/a"
if command -v strace >/dev/null; then
  strace -f -qq -e trace=pread64,read -o "$work/image.strace" "$zub" --turbo --drive "C:$image" \
    --keys "$work/scan.keys" >/dev/null 2>&1 || true
  image_reads=$(grep -c '^[0-9]* *pread64' "$work/image.strace" || true)
fi

# The two reports name the same finds: their lines with a DOS path, the
# folder's host paths after them left out.
finds() { grep -E '^ *[A-Z]:\\' "$1" | sed 's/ *\[.*\]$//' | sort; }
if diff <(finds "$work/folder.report") <(finds "$work/image.report") >"$work/image-finds.diff"; then
  agree=yes
else
  agree=no
fi

count=$(find "$files" -type f | wc -l)
megabytes=$(du -sm --apparent-size "$files" | cut -f1)
found=$(finds "$work/image.report" | wc -l)
mkdir -p "$(dirname "$results")"
python3 - "$folder_time" "$image_time" "$count" "$megabytes" "$image_reads" "$agree" "$found" \
  <<'EOF' | tee "$results"
import sys
folder, image = map(float, sys.argv[1:3])
count, mb, reads, agree, found = sys.argv[3:8]
ratio = image / folder
print(f"files: {count} in {mb} MiB, in a folder and in a 64 MiB FAT16 hard-disk image")
print(f"ZUB SCAN of the folder (--turbo, Release): {folder:8.3f} s")
print(f"ZUB SCAN of the image:                     {image:8.3f} s")
print(f"image / folder = {ratio:6.2f}   (target <= 1.5: {'met' if ratio <= 1.5 else 'MISSED'})")
print(f"preads of the image's SCAN: {reads}")
print(f"the two reports name the same {found} finds: {agree}")
EOF
[[ $agree == yes ]] || fail "the reports differ: $(cat "$work/image-finds.diff")"
