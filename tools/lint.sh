#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over every source; exits non-zero on
# any finding. Needs the dev build's compile_commands.json (and configures
# the fuzz build for the fuzz targets' sources, when it is not yet).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

echo "== clang-format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== clang-tidy"
# Besides its findings, clang-tidy counts on a line of its own the warnings
# it left out of code that is not ours ("67505 warnings generated."): noise.
without_counts() { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
[ -f build/dev/compile_commands.json ] || cmake --preset dev >/dev/null
# Configured here only when it is not yet: in CI the fuzz targets may be
# running from that folder at the same time.
[ -f build/fuzz/compile_commands.json ] || cmake --preset fuzz >/dev/null
# The Windows sources are checked by the mingw-w64 build (warnings as errors).
git ls-files '*.cpp' | grep -v -e '^tests/fuzz/' -e 'windows' | xargs -P "$jobs" -n 1 clang-tidy -p build/dev --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 | without_counts
git ls-files 'tests/fuzz/*.cpp' | xargs -P "$jobs" -n 1 clang-tidy -p build/fuzz --quiet 2>&1 | without_counts

echo "== cppcheck"
cppcheck --project=build/dev/compile_commands.json --library=googletest --library=posix \
  --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 --quiet \
  -i build --suppressions-list=.cppcheck-suppressions
echo "== manual pages"
for page in plain_search/plain_search.1 trace_search/trace_search.1; do
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
  lexgrog "$page" >/dev/null || { echo "$page: lexgrog cannot read its NAME section"; exit 1; }
done
echo "lint: clean"
