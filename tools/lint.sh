#!/usr/bin/env bash
# Formatting, clang-tidy and cppcheck over every source; exits non-zero on
# any finding. Needs the dev build's compile_commands.json (and configures
# the fuzz build for the fuzz targets' sources, when it is not yet).
#
# clang-tidy skips a source it found clean before with the same version,
# configuration, compile command and preprocessed text (every header in
# it): tools/clang_tidy_cached.sh keeps an empty file per such source in
# CLANG_TIDY_CACHE_DIR (default ~/.cache/sequential-search-clang-tidy, or
# under XDG_CACHE_HOME), removed after 30 days unused. With --no-cache, or
# CLANG_TIDY_CACHE_DIR set but empty, every source is checked.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
for option in "$@"; do
  case "$option" in
    --no-cache) export CLANG_TIDY_CACHE_DIR= ;;
    *) echo "usage: tools/lint.sh [--no-cache]" >&2; exit 2 ;;
  esac
done
export CLANG_TIDY_CACHE_DIR=${CLANG_TIDY_CACHE_DIR-${XDG_CACHE_HOME:-${HOME:-}/.cache}/sequential-search-clang-tidy}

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
if [ -n "$CLANG_TIDY_CACHE_DIR" ] && ! command -v jq >/dev/null; then
  echo "lint: without jq (tools/install-deps.sh --ci) the cache cannot read the compile commands"
fi
if [ -n "$CLANG_TIDY_CACHE_DIR" ] && [ -d "$CLANG_TIDY_CACHE_DIR" ]; then
  find "$CLANG_TIDY_CACHE_DIR" -maxdepth 1 -type f -empty -regextype posix-extended \
    -regex '.*/[0-9a-f]{64}' -mtime +30 -delete
fi
CLANG_TIDY_CACHE_STATS=$(mktemp)
export CLANG_TIDY_CACHE_STATS
trap 'rm -f "$CLANG_TIDY_CACHE_STATS"' EXIT
tidy_status=0
# The Windows sources are checked by the mingw-w64 build (warnings as errors).
git ls-files '*.cpp' | grep -v -e '^tests/fuzz/' -e 'windows' |
  xargs -P "$jobs" -I '{}' tools/clang_tidy_cached.sh '{}' build/dev -Wno-unknown-warning-option 2>&1 |
  without_counts || tidy_status=1
git ls-files 'tests/fuzz/*.cpp' | xargs -P "$jobs" -I '{}' tools/clang_tidy_cached.sh '{}' build/fuzz 2>&1 |
  without_counts || tidy_status=1
sources=$(wc -l <"$CLANG_TIDY_CACHE_STATS")
cached=$(grep -c '^cached ' "$CLANG_TIDY_CACHE_STATS" || true)
if [ -n "$CLANG_TIDY_CACHE_DIR" ]; then
  echo "clang-tidy: checked $((sources - cached)) of $sources sources, took $cached from the cache ($CLANG_TIDY_CACHE_DIR)"
else
  echo "clang-tidy: checked $sources sources, no cache"
fi
[ "$tidy_status" -eq 0 ] || { echo "lint: clang-tidy found faults (above)" >&2; exit 1; }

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
