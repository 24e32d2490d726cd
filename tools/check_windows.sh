#!/usr/bin/env bash
# Builds the Windows programs, their unit tests and the zip with mingw-w64,
# then, in a wine prefix made for the run (RUNS runs, 1 unless set, all at
# once, each in a prefix of its own), runs the unit tests under wine,
# unpacks the zip and runs both programs from it in a pseudo-terminal, and
# runs the test build of both programs that uses the console's cell
# functions; the tests of both also run the console's test tools
# (build/windows/test_tools). Quiet about wine's own notices on a run that
# passes; a run that fails shows its whole log. Needs the dev build (for
# the test driver), g++-mingw-w64-x86-64, libgtest-dev, wine, wine64 and
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
# unzip. With RELEASE_FILES_ONLY set (tools/release.sh --files-only), the
# zip alone: no test runs.
cd "$(dirname "$0")/.."
runs="${RUNS:-1}"
# Wine's console turns what programs write into the characters of the
# locale it runs in: without a UTF-8 one the table's lines come out as "?".
export LC_ALL=C.UTF-8

[ -n "${RELEASE_FILES_ONLY:-}" ] || [ -x build/dev/tests/wine_smoke_tests ] || { echo "check_windows: build the dev preset first"; exit 1; }
cmake --preset windows
cmake --build --preset windows
(cd build/windows && rm -f sequential-search-*.zip && cpack)
zip=$(ls "$PWD"/build/windows/sequential-search-*-windows-x86_64.zip)

work=$(mktemp -d)
prefixes=()
# shellcheck disable=SC2317 # called by the trap
clean_up() {
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap clean_up EXIT
unzip -q "$zip" -d "$work/zip"
programs=$(ls -d "$work"/zip/sequential-search-*)
for file in plain_search.exe trace_search.exe LICENSE.txt README.txt; do
  [ -f "$programs/$file" ] || { echo "check_windows: $file is missing from the zip"; exit 1; }
done
for file in LICENSE.txt README.txt; do
  lines=$(wc -l < "$programs/$file")
  crlf=$(grep -c $'\r$' "$programs/$file" || true)
  if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf" ]; then
    echo "check_windows: $file in the zip does not end its lines with CR LF"
    exit 1
  fi
done
echo "check_windows: $(basename "$zip") holds both programs, LICENSE.txt and README.txt with CR LF line ends"
[ -z "${RELEASE_FILES_ONLY:-}" ] || exit 0

export WINEDEBUG=-all
export WINDOWS_TEST_TOOLS="$PWD/build/windows/test_tools"

# One run of the tests in its own new wine prefix.
run_tests() {
  WINEPREFIX="$1"
  export WINEPREFIX
  # One wine server for the whole run, so that no test starts while a
  # server of the one before is still shutting down.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  # A new prefix has wine tell of its setting up (working directories not
  # there yet, no 32-bit part): shown only if the setting up fails.
  # Without address randomization, as the tests run wine (Debian's wine has
  # no preloader to keep the Windows part of the address space free).
  setarch -R wineboot -i > "$WINEPREFIX.wineboot.log" 2>&1 || { cat "$WINEPREFIX.wineboot.log"; return 1; }
  # The unit tests as ctest runs them (setarch -R wine), but without ctest,
  # whose logs in the build folder the runs at once would share.
  setarch -R wine build/windows/tests/unit_tests.exe --gtest_brief=1
  WINDOWS_PROGRAMS="$programs" build/dev/tests/wine_smoke_tests --gtest_brief=1
  # The tests of the test tools alone do not depend on the folder: once is enough.
  WINDOWS_PROGRAMS="$PWD/build/windows/cell_console" build/dev/tests/wine_smoke_tests --gtest_brief=1 \
    --gtest_filter='-Outputs/Scrolling.*:Endings/WaysOut.*:Paths/Interrupted.*'
  wineserver -k
}

pids=()
for run in $(seq 1 "$runs"); do
  prefixes+=("$work/wine-$run")
  run_tests "$work/wine-$run" > "$work/run-$run.log" 2>&1 &
  pids+=($!)
done
failed=0
for run in $(seq 1 "$runs"); do
  if wait "${pids[$((run - 1))]}"; then
    echo "== Windows tests, run $run of $runs (in a new wine prefix of its own): passed"
  else
    echo "== Windows tests, run $run of $runs (in a new wine prefix of its own): FAILED"
    cat "$work/run-$run.log"
    failed=1
  fi
done
exit "$failed"
