#!/usr/bin/env bash
# Builds ZUB and starts it in this terminal; arguments go to zub.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" --target zub >/dev/null
exec "$here/build/release/zub" "$@"
