#!/usr/bin/env bash
# compare_reports.sh OLD_ZUB [NEW_ZUB]: whether two zub binaries give the
# same SCAN of the benchmark tree: the same report (finds, summary; the
# date of the run left out) and the same last screen. NEW_ZUB defaults to
# the Release build of this tree (build/bench/zub). To compare against an
# earlier commit, build it in a worktree of its own first, e.g.
#
#   git worktree add ../zub-old <commit>
#   cmake -S ../zub-old -B ../zub-old/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
#     -DZUB_WERROR=OFF -DBUILD_TESTING=OFF && ninja -C ../zub-old/build zub
#   bash bench/compare_reports.sh ../zub-old/build/zub
#
# Exits 0 when both agree, 1 (with the differences) when not.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench_name=compare_reports
# shellcheck source=bench/bench_setup.sh
source "$here/bench_setup.sh"
[[ $# -ge 1 && $# -le 2 ]] || fail "usage: compare_reports.sh OLD_ZUB [NEW_ZUB]"
old="$1"
build_and_write_tree
new="${2:-$zub}"
printf '\x00\x50\x00\x50\x0d' >"$work/scan.keys"  # down, down, Enter: SCAN

# scan_with ZUB NAME: the report and last screen of one SCAN, as NAME.*.
scan_with() {
  local rc=0
  rm -f "$work/$2.report" "$work/$2.screen"
  "$1" --turbo --drive "C:$tree" --keys "$work/scan.keys" --report "$work/$2.report" \
    --screen "$work/$2.screen" >/dev/null 2>"$work/$2.err" || rc=$?
  [[ $rc -eq 3 ]] || fail "$1 ended with exit code $rc, not 3: $(cat "$work/$2.err")"
  sed -i -E 's/^(SCAN of .* on ).*/\1(date)/' "$work/$2.report"
}

scan_with "$old" old
scan_with "$new" new
same=yes
for kind in report screen; do
  if ! diff -u "$work/old.$kind" "$work/new.$kind" >"$work/reports.diff.$kind"; then
    same=no
    say "the ${kind}s differ:"
    cat "$work/reports.diff.$kind" >&2
  fi
done
finds=$(grep -c '\[' "$work/new.report" || true)
say "same report and screen: $same ($finds finds)"
[[ $same == yes ]]
