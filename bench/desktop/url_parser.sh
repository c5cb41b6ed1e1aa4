#!/bin/sh
# The desktop program's address parser, by hand: a long fuzz run, the differential check against
# Node's URL over the fuzz corpus and many random addresses, and the lines of the parser and the
# policies the corpus reaches (when llvm-cov-14 is there).
# Usage: bench/desktop/url_parser.sh [fuzz seconds (1800)] [random addresses (1000000)] [seed]
# Needs a build (scripts/build; OSTREL_BUILD_DIR picks another) for ostrel-url-print.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-1800}
count=${2:-1000000}
seed=${3:-$(date +%s)}
build=${OSTREL_BUILD_DIR:-$root/build}
work=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-url-fuzz-bench-$(id -u)}
export OSTREL_FUZZ_DIR=$work

echo "== fuzzing for $seconds s ($work)"
status=0
"$root/desktop/tests/url/fuzz/run.sh" "$root" "$seconds" || status=$?
echo "crashes and other findings kept: $(find "$work" -maxdepth 1 -name 'fuzz_url-*' | wc -l), exit status $status"

echo "== differential check: $count random addresses and the corpus ($(ls "$work/corpus" | wc -l) files)"
node "$root/desktop/tests/url/differential.mjs" --tool "$build/desktop/tests/ostrel-url-print" --count "$count" \
  --seed "$seed" --inputs "$work/corpus" --show 10 || status=$?

if command -v llvm-cov-14 >/dev/null 2>&1 && command -v llvm-profdata-14 >/dev/null 2>&1; then
  echo "== coverage of the corpus"
  CXX=clang++ cmake -S "$root/desktop/tests/url/fuzz" -B "$work/coverage" -DOSTREL_COVERAGE=ON >/dev/null
  cmake --build "$work/coverage" -j2 >/dev/null
  rm -f "$work"/coverage/*.profraw
  find "$work/corpus" -type f -print0 |
    LLVM_PROFILE_FILE="$work/coverage/%p.profraw" xargs -0 -n 500 "$work/coverage/fuzz_url"
  llvm-profdata-14 merge -sparse "$work"/coverage/*.profraw -o "$work/coverage/all.profdata"
  llvm-cov-14 report "$work/coverage/fuzz_url" -instr-profile="$work/coverage/all.profdata" \
    "$root/desktop/src/lib/url.cpp" "$root/desktop/src/lib/policy.cpp"
fi
exit $status
