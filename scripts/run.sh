#!/usr/bin/env bash
# Builds ZUB and starts it in this terminal; arguments go to zub (without
# any, C: is the current folder).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/packages.sh"
ensure_packages "${build_packages[@]}"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$here/build/release" --target zub >/dev/null
exec "$here/build/release/zub" "$@"
