#!/bin/sh
# Builds the address parser's fuzz target with clang and runs it, seeded with the absolute cases.
# Usage: run.sh <repository root> [seconds]. Exits 77 (skipped) when clang is missing.
# OSTREL_FUZZ_DIR keeps the build, the corpus and the log (a longer run by hand reuses the corpus).
set -eu
root=$1
seconds=${2:-20}
here=$root/desktop/tests/url/fuzz
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: fuzzing skipped"; exit 77; }
work=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-url-fuzz-$(id -u)}
mkdir -p "$work/corpus"
CXX=clang++ cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j2 >/dev/null
node -e '
  const [cases, dir] = process.argv.slice(1);
  const fs = require("fs");
  JSON.parse(fs.readFileSync(cases)).forEach((c, i) => fs.writeFileSync(`${dir}/case-${i}`, c.input));
' "$here/../absolute_cases.json" "$work/corpus"
status=0
"$work/build/fuzz_url" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
  -dict="$here/url.dict" -print_final_stats=1 -artifact_prefix="$work/fuzz_url-" "$work/corpus" \
  >"$work/fuzz_url.log" 2>&1 || status=$?
grep -E "^(#[0-9]+[[:space:]]+DONE|stat::|==[0-9]+==|SUMMARY|INFO: Seed)" "$work/fuzz_url.log" || tail -20 "$work/fuzz_url.log"
[ "$status" -eq 0 ] || tail -40 "$work/fuzz_url.log"
exit $status
