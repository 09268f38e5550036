#!/usr/bin/env bash
# Assembles the boot code of the two templates (nasm) and writes their bytes
# where the program takes them from: src/sysareas/templates/NAME.inc. A test
# assembles the sources again and compares, so run this after every change
# of a template's source.
set -euo pipefail
cd "$(dirname "$0")/../src/sysareas/templates"
for name in boot_sector mbr; do
  binary=$(mktemp)
  nasm -f bin -o "$binary" "$name.asm"
  {
    echo "// The bytes of $name.asm, as scripts/boot_templates.sh assembles them."
    xxd -i <"$binary"
  } >"$name.inc"
  rm -f "$binary"
done
