#!/bin/sh
# The fuzz targets' long run, by hand: each target for SECONDS (default 600) from its seeds and
# whatever corpus earlier runs kept, then the figures for bench/README.md: runs, crashes and
# coverage (libFuzzer's edges, "cov", and features, "ft").
# Usage: bench/fuzz/run.sh [SECONDS] [targets…]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
seconds=${1:-600}
[ $# -gt 0 ] && shift
export OSTREL_FUZZ_DIR=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-fuzz-bench-$(id -u)}
status=0
"$root/service/tests/statements/fuzz/run.sh" "$root" "$seconds" "$@" >/dev/null || status=$?
printf '| target | seconds | runs | crashes | edges (cov) | features (ft) | corpus |\n|---|---|---|---|---|---|---|\n'
for log in "$OSTREL_FUZZ_DIR"/fuzz_*.log; do
  target=$(basename "$log" .log)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
  cov=$(echo "$done_line" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$done_line" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$done_line" | sed -n 's/.*corp: \([0-9]*\).*/\1/p')
  crashes=$(ls "$OSTREL_FUZZ_DIR"/"$target"-crash-* "$OSTREL_FUZZ_DIR"/"$target"-leak-* "$OSTREL_FUZZ_DIR"/"$target"-timeout-* 2>/dev/null | wc -l)
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$target" "$seconds" "${runs:-?}" "$crashes" "${cov:-?}" "${ft:-?}" "${corp:-?}"
done
exit $status
