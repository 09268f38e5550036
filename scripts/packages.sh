#!/usr/bin/env bash
# Sourced by the build scripts: installs the Debian packages given that are
# not installed yet (nothing is fetched when all are there).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "missing packages: ${missing[*]} (run as root)" >&2; return 1; }
    as_root=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
}

# What building zub needs.
build_packages=(cmake ninja-build g++ libncurses-dev libarchive-dev nlohmann-json3-dev)
# What the tests need besides (sox and the FAT tools are yardsticks of tests;
# nasm and qemu assemble and boot the boot-sector templates; bsdtar makes
# archives, and dsktrans, which the batch mode runs for ImageDisk, TeleDisk
# and CopyQM images, makes such images).
test_packages=(libgtest-dev tmux sox dosfstools mtools fdisk attr nasm qemu-system-x86 python3
               libarchive-tools libdsk-utils)
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-dev)
# What the DOS build needs (the assembler of its start-up, the linker, the
# tools that write its diskette), and what its tests run it in.
dos_build_packages=(g++ binutils nasm python3 mtools)
dos_test_packages=(dosbox)
