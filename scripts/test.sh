#!/usr/bin/env bash
# Builds ZUB with warnings as errors and the address and undefined-behaviour
# sanitizers, and the DOS program, then runs every test (the DOS program's
# in DOSBox among them); builds the host code and its tests once more with
# ThreadSanitizer (the folder drive's read-ahead threads) and runs every
# test there; then runs every fuzz target briefly.
#
# A failed stage does not stop the ones after it; the last line counts the
# stages ("5 passed, 0 failed"), and the script fails when one did.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
failed_stages=()

# Runs one stage, a name and a command, and counts how it ended.
stage() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_stages+=("$name")
    echo "== $name: FAILED"
  fi
}

dos_build() {
  cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=ON \
    -DZUB_SANITIZE=ON -DZUB_DOS_TESTS=ON &&
    cmake --build build/ci --target zub_dos
}

asan_build_and_tests() {
  cmake --build build/ci &&
    ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
}

# Without -Werror: the warnings are the first build's business, and GCC 12
# gives false ones under ThreadSanitizer.
tsan_build_and_tests() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=OFF \
    -DZUB_TSAN=ON &&
    cmake --build build/tsan &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build/tsan --output-on-failure -j "$(nproc)"
}

stage "layer check" bash scripts/check-layers.sh
stage "DOS build" dos_build
stage "ASan and UBSan build and tests" asan_build_and_tests
stage "TSan build and tests" tsan_build_and_tests
stage "fuzz runs" bash scripts/fuzz.sh ci

((failed == 0)) || printf 'failed: %s\n' "${failed_stages[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
