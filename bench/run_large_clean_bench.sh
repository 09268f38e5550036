#!/usr/bin/env bash
# The large-file benchmark: peak resident memory of a CLEAN run of ZUB over
# a folder holding one sparse infected program of 1.5 GB (a synthetic
# eddie-infected COM header, then a hole), without and with --backup. See
# bench/README.md.
#
#   bash bench/run_large_clean_bench.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=run_large_clean_bench
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
results="$here/results/large-clean.txt"
size=1500000000
target_kib=$((64 * 1024))

build_tools

scratch="$work/large-clean"
rm -rf "$scratch"
mkdir -p "$scratch/c"
trap 'rm -rf "$scratch"' EXIT

# A COM program that jumps to 800h, where eddie's signature lies (the
# position its rule looks at), its three stored bytes at 800h + 1693; the
# rest of the 1.5 GB is a hole.
write_sample() {
  python3 - "$scratch/c/BIG.COM" "$size" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
head = bytearray(b"\x90" * 9000)
head[0:3] = b"\xe9" + (0x800 - 3).to_bytes(2, "little")
head[0x800:0x808] = bytes([0xE8, 0x00, 0x00, 0x5E, 0x81, 0xEE, 0x6B, 0x00])
head[0x800 + 1693:0x800 + 1696] = b"\xb4\x4c\xcd"  # the program's own first bytes
with open(path, "wb") as out:
    out.write(head)
    out.truncate(size)
PY
}

# Down four times, Enter: CLEAN; then a key for every message a find may show.
{
  printf '\x00\x50\x00\x50\x00\x50\x00\x50\x0d'
  printf ' %.0s' {1..8}
} >"$scratch/clean.keys"

# clean_once WHAT [ARGS...]: CLEAN over a fresh BIG.COM; prints its figures.
clean_once() {
  local what="$1" rc=0 peak_kib seconds head3 met=met
  shift
  write_sample
  /usr/bin/time -f '%M %e' -o "$scratch/time.txt" \
    "$zub" --turbo --drive "C:$scratch/c" --keys "$scratch/clean.keys" \
    --report "$scratch/report.txt" "$@" >/dev/null 2>"$scratch/zub.err" || rc=$?
  [[ $rc -eq 3 ]] || fail "zub ended with exit code $rc, not 3: $(cat "$scratch/zub.err")"
  grep -q '^    removed$' "$scratch/report.txt" ||
    fail "the virus was not removed: $(cat "$scratch/report.txt")"
  rm "$scratch/report.txt"
  head3=$(head -c 3 "$scratch/c/BIG.COM" | od -An -tx1 | tr -d ' ')
  [[ $head3 == b44ccd ]] || fail "the cleaned file does not start with the program's bytes: $head3"
  # time writes a line about the exit status first.
  read -r peak_kib seconds < <(tail -n 1 "$scratch/time.txt")
  ((peak_kib < target_kib)) || met=MISSED
  printf '%-44s %8s KiB   (target < %s KiB: %s)\n' "$what, peak RSS" "$peak_kib" "$target_kib" "$met"
  printf '%-44s %8s s\n' "  wall time" "$seconds"
  printf '%-44s %8s KiB\n' "  the cleaned file's allocated size" "$(du -k "$scratch/c/BIG.COM" | cut -f1)"
}

{
  clean_once "CLEAN of a 1.5 GB sparse file"
  mkdir "$scratch/backup"
  clean_once "the same with --backup" --backup "$scratch/backup"
  printf '%-44s %8s KiB\n' "  the backup's allocated size" "$(du -k "$scratch/backup/C/BIG.COM" | cut -f1)"
} | tee "$results"
