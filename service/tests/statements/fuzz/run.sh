#!/bin/sh
# Builds the readers' fuzz targets with clang and runs each briefly from the fixture files.
# Usage: run.sh <repository root> [seconds per target]. Exits 77 (skipped) when clang is missing.
set -eu
root=$1
seconds=${2:-20}
here=$root/service/tests/statements/fuzz
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: fuzzing skipped"; exit 77; }
work=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-statements-fuzz-$(id -u)}
mkdir -p "$work"
# Warnings are errors, as in the tests' main build: nothing else builds these targets.
CXX=clang++ cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=ON >/dev/null
cmake --build "$work/build" -j2 >/dev/null
status=0
for target in fuzz_readers fuzz_csv fuzz_qif; do
  mkdir -p "$work/corpus-$target"
  cp "$root"/service/tests/statements/fixtures/* "$work/corpus-$target/"
  "$work/build/$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/corpus-$target" >"$work/$target.log" 2>&1 || status=$?
  echo "== $target"
  tail -12 "$work/$target.log"
  [ "$status" -eq 0 ] || exit $status
done
exit $status
