#!/usr/bin/env bash
# Fails when a source under src/ includes a part it may not: in the program
# proper every include points down (shell -> scan -> clean -> kit ->
# platform, with sysareas below shell and beside scan); the platform layer
# (its portable interfaces, the host side and the DOS side) never includes
# the program proper or a launcher, and neither side the other; each
# launcher starts the program proper on its own side only. Every folder is
# walked, and a folder without a rule fails too.
set -euo pipefail
cd "$(dirname "$0")/.."

proper="shell scan clean sysareas kit"
# What each part may include besides itself.
declare -A allowed=(
  [shell]="scan clean sysareas kit platform"
  [scan]="clean kit platform"
  [sysareas]="kit platform"
  [clean]="kit platform"
  [kit]="platform"
  [platform]=""
  [platform/host]="platform"
  [platform/dos]="platform"
  [launcher]="$proper platform platform/host"
  [launcher/dos]="$proper platform platform/dos"
)

# The part a path below src/ belongs to; empty for a folder without a rule.
part_of() {
  local path=$1
  case $path in
    platform/host/*) echo platform/host ;;
    platform/dos/*) echo platform/dos ;;
    platform/*/*) ;;
    platform/*) echo platform ;;
    launcher/dos/*) echo launcher/dos ;;
    launcher/*/*) ;;
    launcher/*) echo launcher ;;
    *)
      local top=${path%%/*}
      for p in $proper; do
        if [[ $top == "$p" && $path == */* ]]; then echo "$p"; fi
      done
      ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(part_of "${file#src/}")
  if [[ -z $from ]]; then
    echo "no layer rule for $file" >&2
    status=1
    continue
  fi
  while IFS= read -r target; do
    to=$(part_of "$target")
    ok=0
    [[ $to == "$from" ]] && ok=1
    for a in ${allowed[$from]}; do [[ $to == "$a" ]] && ok=1; done
    if ((ok == 0)); then
      echo "include across the layers: $file includes \"$target\"" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
((status == 0)) && echo "layers: every include under src/ points where it may"
exit $status
