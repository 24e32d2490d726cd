#!/usr/bin/env bash
# Builds the Windows programs, their unit tests and the zip with mingw-w64,
# then, in a wine prefix made for the run (RUNS times, 1 unless set), runs
# the unit tests under wine, unpacks the zip and runs both programs from it
# in a pseudo-terminal, and runs the test build of both programs that uses
# the console's cell functions; the tests of both also run the console's
# test tools (build/windows/test_tools). Quiet about wine's own notices on a
# run that passes. Needs the dev build (for the test driver),
# g++-mingw-w64-x86-64, libgtest-dev, wine, wine64 and unzip.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-1}"

[ -x build/dev/tests/wine_smoke_tests ] || { echo "check_windows: build the dev preset first"; exit 1; }
cmake --preset windows && cmake --build --preset windows
(cd build/windows && rm -f sequential-search-*.zip && cpack)
zip=$(ls "$PWD"/build/windows/sequential-search-*-windows-x86_64.zip)

work=$(mktemp -d)
trap 'WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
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

export WINEDEBUG=-all
for run in $(seq 1 "$runs"); do
  echo "== Windows tests, run $run of $runs, in a new wine prefix"
  WINEPREFIX="$work/wine"
  export WINEPREFIX
  WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  # One wine server for the whole run, so that no test starts while a
  # server of the one before is still shutting down.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  # A new prefix has wine tell of its setting up (working directories not
  # there yet, no 32-bit part): shown only if the setting up fails.
  # Without address randomization, as the tests run wine (Debian's wine has
  # no preloader to keep the Windows part of the address space free).
  setarch -R wineboot -i > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
  ctest --preset windows
  export WINDOWS_TEST_TOOLS="$PWD/build/windows/test_tools"
  WINDOWS_PROGRAMS="$programs" build/dev/tests/wine_smoke_tests
  # The tests of the test tools alone do not depend on the folder: once is enough.
  WINDOWS_PROGRAMS="$PWD/build/windows/cell_console" build/dev/tests/wine_smoke_tests \
    --gtest_filter='-Outputs/Scrolling.*:Endings/WaysOut.*'
  wineserver -k
done
