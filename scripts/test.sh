#!/usr/bin/env bash
# Builds ZUB with warnings as errors and the address and undefined-behaviour
# sanitizers, and the DOS program, then runs every test (the DOS program's
# in DOSBox among them); builds the host code and its tests once more with
# ThreadSanitizer (the folder drive's read-ahead threads) and runs every
# test there; then runs every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-layers.sh
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=ON -DZUB_SANITIZE=ON \
  -DZUB_DOS_TESTS=ON
cmake --build build/ci
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"

# Without -Werror: the warnings are the first build's business, and GCC 12
# gives false ones under ThreadSanitizer.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=OFF -DZUB_TSAN=ON
cmake --build build/tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh ci
