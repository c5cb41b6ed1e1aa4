#!/bin/sh
# Builds the readers' fuzz target with clang and runs it briefly from the fixture files.
# Usage: run.sh <repository root> [seconds]. Exits 77 (skipped) when clang is missing.
set -eu
root=$1
seconds=${2:-20}
here=$root/service/tests/statements/fuzz
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: fuzzing skipped"; exit 77; }
work=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-statements-fuzz-$(id -u)}
mkdir -p "$work/corpus"
CXX=clang++ cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j2 >/dev/null
cp "$root"/service/tests/statements/fixtures/* "$work/corpus/"
status=0
"$work/build/fuzz_readers" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || status=$?
tail -40 "$work/log"
exit $status
