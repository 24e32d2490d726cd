#!/usr/bin/env bash
# Runs the dev build's end-to-end suite through ctest, its cases in
# parallel, against the programs that PLAIN_SEARCH and TRACE_SEARCH name
# (a cross build, an installed package; this build's own otherwise),
# started through PROGRAM_LAUNCHER when it is set (an emulator). The cases
# run in a test folder of their own, DIR, so that several suites can run at
# once; ctest's log of every case's output is DIR/Testing/Temporary/LastTest.log.
# Arguments after DIR go to ctest (-E to leave cases out).
#
#   PLAIN_SEARCH=build/musl/plain_search/plain_search \
#     TRACE_SEARCH=build/musl/trace_search/trace_search tools/run_e2e.sh build/musl/e2e
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
cd "$(dirname "$0")/.."
[ "$#" -ge 1 ] || { echo "usage: tools/run_e2e.sh DIR [ctest options]" >&2; exit 2; }
dir=$1
shift
# The suite's cases, as ctest found them in the driver (tests/CMakeLists.txt
# registers them in several groups, each with its include file).
tests=("$PWD"/build/dev/tests/e2e_tests\[*\]_include.cmake)
[ -f "${tests[0]}" ] || { echo "run_e2e: build the dev preset first"; exit 1; }
# The programs are copied into DIR first, so that a build in their own
# folder meanwhile (CI's release files) cannot take them away mid-run; the
# cases start in build/dev/tests, so the copies go by their full paths.
mkdir -p "$dir/programs"
for variable in PLAIN_SEARCH TRACE_SEARCH; do
  if [ -n "${!variable:-}" ]; then
    [ -f "${!variable}" ] || { echo "run_e2e: $variable names ${!variable}, which does not exist"; exit 1; }
    copy="$(realpath "$dir")/programs/$(basename "${!variable}")"
    cp -p "${!variable}" "$copy"
    export "$variable=$copy"
  fi
done
printf 'include("%s")\n' "${tests[@]}" >"$dir/CTestTestfile.cmake"
ctest --test-dir "$dir" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure --no-tests=error "$@"
# A case whose name differs where the programs run (a name made from what
# they are) would be found by no filter, and pass without running.
log="$dir/Testing/Temporary/LastTest.log"
if grep -a -q '^\[==========\] 0 tests from 0 test suites ran' "$log"; then
  echo "run_e2e: cases that ran no test, as no test of the driver has their name here:"
  awk '/^Note: Google Test filter/ { filter = $0 } /^\[==========\] 0 tests from 0 test suites ran/ { print filter }' "$log"
  exit 1
fi
