#!/usr/bin/env bash
# Builds the DOS program ZUB.EXE (in build/dos, or the folder given) from
# the program proper (every source of shell, scan, clean, sysareas, kit and
# the portable platform layer), the DOS platform layer and the DOS launcher:
# 16-bit code for the 80386, no hosted library; then zub-floppy.img, a
# 1.44 MB diskette holding ZUB.EXE and README.TXT for a real PC.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${dos_build_packages[@]}"

out=${1:-build/dos}
rm -rf "$out/obj"
mkdir -p "$out/obj"

flags=(-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib
       -nostdinc++ -isystem src/platform/dos/include -Isrc
       -fno-pie -fno-pic -fno-stack-protector -fcf-protection=none
       -fno-asynchronous-unwind-tables -fno-threadsafe-statics -mgeneral-regs-only
       -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
       -mpreferred-stack-boundary=2 -mregparm=3
       -fstack-usage -fcallgraph-info=su
       -Wall -Wextra -Wpedantic -Wshadow -Werror)

proper=()
for dir in src/shell src/scan src/clean src/sysareas src/kit; do
  [[ -d $dir ]] && proper+=("$dir")
done
mapfile -t sources < <(
  { find "${proper[@]}" -name '*.cpp'
    find src/platform -maxdepth 1 -name '*.cpp'
    find src/platform/dos -name '*.cpp'
    find src/launcher/dos -name '*.cpp'; } | sort)

compile() {
  local src=$1 obj
  obj=$out/obj/$(echo "${src#src/}" | tr / _).o
  g++ "${flags[@]}" -c "$src" -o "$obj"
}
export -f compile
export out
export flags_line="${flags[*]}"
printf '%s\n' "${sources[@]}" |
  xargs -P "${ZUB_JOBS:-6}" -I{} bash -c 'read -ra flags <<<"$flags_line"; compile "$1"' _ {}

nasm -f elf32 -o "$out/startup.o" src/platform/dos/startup.asm
# The stack reserved is the deepest the call graphs allow, with room for
# interrupts; the budget report fails the build past a segment's limit.
stack_bytes=$(python3 scripts/dos-budget.py stack "$out/obj")
ld -m elf_i386 -T src/platform/dos/zub.ld --gc-sections --no-check-sections \
   --defsym "__stack_bytes=$stack_bytes" \
   -Map "$out/zub.map" -o "$out/zub.elf" "$out/startup.o" "$out"/obj/*.o
objcopy -O binary "$out/zub.elf" "$out/ZUB.EXE"
python3 scripts/dos-budget.py report "$out/obj" "$out/zub.elf" | tee "$out/budget.txt"
echo "built $out/ZUB.EXE ($(stat -c %s "$out/ZUB.EXE") bytes)"

# The diskette: FAT12, 1.44 MB, with DOS line ends in its text.
needed=$(sed -n 's/^ *free memory needed *\([0-9]*\) bytes.*/\1/p' "$out/budget.txt")
sed -e "s/@NEEDED@/$needed/" -e "s/@NEEDED_KB@/$(( (needed + 1023) / 1024 ))/" -e 's/$/\r/' \
    src/platform/dos/floppy-readme.txt > "$out/README.TXT"
floppy=$out/zub-floppy.img
rm -f "$floppy"
mformat -i "$floppy" -C -f 1440 -v ZUB -N 2B1D0100 ::
mcopy -i "$floppy" "$out/ZUB.EXE" "$out/README.TXT" ::
echo "built $floppy"
