#!/usr/bin/env bash
# Fails when a part of the program proper includes a part above it: every
# include points down (shell -> scan -> clean -> kit -> platform, with
# sysareas below shell and beside scan), and nothing of the program proper
# or of the portable platform layer includes the host or the DOS side.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each floor may include besides itself.
declare -A allowed=(
  [shell]="scan clean sysareas kit platform"
  [scan]="clean kit platform"
  [sysareas]="kit platform"
  [clean]="kit platform"
  [kit]="platform"
  [platform]=""
)

status=0
for floor in "${!allowed[@]}"; do
  [[ -d src/$floor ]] || continue
  files=$(find "src/$floor" -name '*.h' -o -name '*.cpp')
  [[ $floor == platform ]] && files=$(find src/platform -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp')
  for file in $files; do
    while IFS= read -r target; do
      top=${target%%/*}
      ok=0
      [[ $top == "$floor" ]] && ok=1
      for a in ${allowed[$floor]}; do [[ $top == "$a" ]] && ok=1; done
      [[ $target == platform/host/* || $target == platform/dos/* ]] && ok=0
      if ((ok == 0)); then
        echo "upward include: $file includes \"$target\"" >&2
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
done
((status == 0)) && echo "layers: every include of the program proper points down"
exit $status
