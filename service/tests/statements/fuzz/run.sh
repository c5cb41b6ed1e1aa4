#!/bin/sh
# Builds the fuzz targets with clang and runs each for a while from its seeds: the statement
# readers (libofx and poppler real, in this process under the sanitizers) and the service's JSON
# body readers. Usage: run.sh <repository root> [seconds per target] [targets…]. Exits 77
# (skipped) when clang is missing. A crash leaves its input as $work/<target>-crash-….
set -eu
root=$1
seconds=${2:-20}
shift $(( $# >= 2 ? 2 : $# ))
targets=${*:-fuzz_readers fuzz_csv fuzz_qif fuzz_ofx fuzz_pdf fuzz_input}
here=$root/service/tests/statements/fuzz
fixtures=$root/service/tests/statements/fixtures
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: fuzzing skipped"; exit 77; }
work=${OSTREL_FUZZ_DIR:-${TMPDIR:-/tmp}/ostrel-statements-fuzz-$(id -u)}
mkdir -p "$work"
# Warnings are errors, as in the tests' main build: nothing else builds these targets.
CXX=clang++ cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_WERROR=ON >/dev/null
cmake --build "$work/build" -j2 >/dev/null
# The OFX reader's temporary copies go here (it reads TMPDIR, as in the service's reading folder).
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan-suppressions.txt:print_suppressions=0"
status=0
for target in $targets; do
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  dict=""
  case $target in
    fuzz_ofx) cp "$fixtures"/*.ofx "$fixtures"/*.qfx "$root"/e2e/fixtures/*.ofx "$corpus/"; dict="-dict=$here/ofx.dict" ;;
    fuzz_pdf) cp "$here"/seeds/pdf/* "$corpus/" ;;
    fuzz_input) cp "$here"/seeds/input/* "$corpus/" ;;
    *) cp "$fixtures"/* "$corpus/" ;;
  esac
  "$work/build/$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 $dict -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1 || status=$?
  echo "== $target"
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|ERROR|SUMMARY' "$work/$target.log" | tail -6
  [ "$status" -eq 0 ] || { tail -40 "$work/$target.log"; exit $status; }
done
exit $status
