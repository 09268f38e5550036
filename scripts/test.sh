#!/usr/bin/env bash
# Builds ZUB with warnings as errors and the address and undefined-behaviour
# sanitizers, then runs every test; then runs every fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_WERROR=ON -DZUB_SANITIZE=ON
cmake --build build/ci
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
bash scripts/fuzz.sh ci
