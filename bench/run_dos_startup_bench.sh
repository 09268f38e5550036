#!/usr/bin/env bash
# The DOS program's start-up in DOSBox at its default cycles: from the
# command line to the main menu (the title, the memory scan and the main
# screen). See bench/README.md.
#
#   bash bench/run_dos_startup_bench.sh
#
# Environment: BENCH_RUNS (timed runs of each kind, default 3).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
runs="${BENCH_RUNS:-3}"
results="$here/results/dos-startup.txt"
out="$repo/build/bench/dos"

say() { printf '%s\n' "$*" >&2; }
fail() { say "run_dos_startup_bench: $*"; exit 1; }
command -v dosbox >/dev/null || fail "dosbox is not installed"

say "building ZUB.EXE in build/bench/dos"
bash "$repo/scripts/build-dos.sh" "$out" >/dev/null
nasm -f bin -o "$out/SCRDUMP.COM" "$repo/tests/dos/screen_dump.asm"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c" "$scratch/d"
cp "$out/ZUB.EXE" "$out/SCRDUMP.COM" "$scratch/d/"
: >"$scratch/d/KEYS.BIN"

# conf NAME PROGRAM: a DOSBox configuration that runs PROGRAM after the key
# helper (nothing when PROGRAM is empty). No cycles setting: DOSBox's own.
conf() {
  cat >"$scratch/$1.conf" <<EOF
[mixer]
nosound=true
[autoexec]
@echo off
mount c "$scratch/c"
mount d "$scratch/d"
c:
D:\\SCRDUMP.COM D:\\SCREEN.BIN
$2
exit
EOF
}
# The program reaches the main menu, finds its redirected key file used up
# there and ends with exit code 3; the screen helper writes the screen.
conf zub 'D:\ZUB.EXE < D:\KEYS.BIN'
# DOSBox starting, loading the screen helper and ending, without the program.
conf bare ''

# run NAME: one DOSBox run; prints its wall time in seconds.
run() {
  local start end
  rm -f "$scratch/d/SCREEN.BIN"
  start=$EPOCHREALTIME
  (cd "$scratch" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$scratch" \
    timeout 120 dosbox -conf "$1.conf" -noconsole -exit >dosbox.log 2>&1)
  end=$EPOCHREALTIME
  python3 -c "print(f'{$end - $start:.3f}')"
}

at_the_menu() {
  python3 - "$scratch/d/SCREEN.BIN" <<'EOF'
import sys
dump = open(sys.argv[1], "rb").read()
text = bytes(dump[0:4000:2]).decode("cp437")
sys.exit(0 if len(dump) == 4001 and dump[4000] == 3 and "SELECT DRIVE" in text else 1)
EOF
}

best_zub=
best_bare=
for ((i = 0; i < runs; i++)); do
  t=$(run zub)
  at_the_menu || fail "ZUB.EXE did not end waiting at the main menu"
  best_zub=$(python3 -c "import sys; a, b = sys.argv[1:]; print(a if not b or float(a) < float(b) else b)" "$t" "$best_zub")
  t=$(run bare)
  best_bare=$(python3 -c "import sys; a, b = sys.argv[1:]; print(a if not b or float(a) < float(b) else b)" "$t" "$best_bare")
done

python3 - "$best_zub" "$best_bare" <<'EOF' | tee "$results"
import sys
zub, bare = map(float, sys.argv[1:])
start_up = zub - bare
print(f"{'DOSBox with ZUB.EXE to its main menu':44} best {zub:6.2f} s")
print(f"{'DOSBox alone (start, screen helper, exit)':44} best {bare:6.2f} s")
met = "met" if start_up < 3 else "MISSED"
print(f"{'ZUB.EXE start-up to the main menu':44}      {start_up:6.2f} s   (target < 3 s: {met})")
EOF
