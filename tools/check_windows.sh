#!/usr/bin/env bash
# Builds the Windows programs and their unit tests with mingw-w64, and runs
# the tests and both programs under wine, in a wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEDEBUG=-all
WINEPREFIX="$(mktemp -d)/wine"
export WINEPREFIX
cmake --preset windows && cmake --build --preset windows && ctest --preset windows
WINDOWS_BUILD_DIR="$PWD/build/windows" build/dev/tests/wine_smoke_tests
