#!/usr/bin/env bash
# Builds ZUB with warnings as errors and the address and undefined-behaviour
# sanitizers, and the DOS program, then runs every test (the DOS program's
# in DOSBox among them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check-layers.sh
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=ON -DZUB_SANITIZE=ON \
  -DZUB_DOS_TESTS=ON
cmake --build build/ci
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
