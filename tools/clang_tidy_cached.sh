#!/usr/bin/env bash
# clang-tidy on one source, skipped when the same source was found clean
# before: tools/clang_tidy_cached.sh FILE BUILD_DIR [EXTRA_ARG...]
# FILE is checked with BUILD_DIR's compile_commands.json; each EXTRA_ARG is
# added to its compile command (clang-tidy's --extra-arg). The output and the
# exit status are clang-tidy's.
#
# A clean run (exit 0, nothing printed but the count of warnings left out of
# code that is not ours) leaves an empty file in the cache folder, named by
# the sha256 of everything that can change the findings:
#   - `clang-tidy --version` and `clang++ --version`: the checks, and the
#     preprocessor that stands in for clang-tidy's own below;
#   - this script, which says how clang-tidy runs;
#   - every .clang-tidy from FILE's folder up to /, by folder (tests/ has
#     its own, which inherits the root's);
#   - FILE's compile commands (every entry, as clang-tidy runs each) and the
#     extra arguments;
#   - FILE preprocessed by clang++ with those flags, comments and macro
#     definitions kept (-E -C -dD): every header, system ones included, and
#     the NOLINT comments in them;
#   - the text of our own files named in its line markers: NOLINT comments
#     are read from the files as written, where even a block left out by
#     #if counts.
# The clone's folder is replaced by @ROOT@ throughout, so that a clone in
# another folder finds the markers of this one. (HeaderFilterRegex is
# matched against full paths, but the headers below the clone's folder are
# ours and match by the part below it.)
# A found marker is touched (tools/lint.sh removes those unused for 30
# days) and clang-tidy is not run. A source with findings is never cached.
# Whatever goes wrong on the way to a key (no entry in the compile
# database, a command with quoting we do not split, a failing
# preprocessor) only means clang-tidy runs.
#
# CLANG_TIDY_CACHE_DIR is the cache folder (default
# ${XDG_CACHE_HOME:-~/.cache}/sequential-search-clang-tidy); set but empty,
# no cache. With CLANG_TIDY_CACHE_STATS set to a file, one line per run is
# appended to it: "cached FILE" or "checked FILE".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"

file=$1 build_dir=$2
shift 2
extra_args=("$@")
cache_dir=${CLANG_TIDY_CACHE_DIR-${XDG_CACHE_HOME:-${HOME:-}/.cache}/sequential-search-clang-tidy}
root=$(cd "$(dirname "$0")/.." && pwd)
# The build records the folder as cmake saw it, which may be through a link.
root_physical=$(cd "$root" && pwd -P)
abs_file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

record() { [ -z "${CLANG_TIDY_CACHE_STATS:-}" ] || echo "$1 $file" >>"$CLANG_TIDY_CACHE_STATS"; }

sed_escape() { printf '%s' "$1" | sed 's/[][\.*^$|/]/\\&/g'; }
placeholder="s|$(sed_escape "$root")|@ROOT@|g; s|$(sed_escape "$root_physical")|@ROOT@|g"
without_root() { sed "$placeholder"; }

# The words of a compile command as the shell would split it (CMake quotes
# with \" and "): xargs splits the same way for what CMake writes.
split_command() { printf '%s' "$1" | xargs printf '%s\0'; }

# Writes what the key is made from; fails when any of it cannot be had.
key_material() {
  clang-tidy --version || return 1
  clang++ --version || return 1
  cat "$0" || return 1
  local dir
  dir=$(dirname "$abs_file")
  while :; do
    if [ -f "$dir/.clang-tidy" ]; then
      echo "== config in $dir" | without_root
      cat "$dir/.clang-tidy" || return 1
    fi
    [ "$dir" != / ] || break
    dir=$(dirname "$dir")
  done
  echo "== extra arguments"
  printf '%s\n' "${extra_args[@]}"

  local entries
  mapfile -d '' -t entries < <(jq -j --arg f "$abs_file" \
    '.[] | select(.file == $f) | .directory, "\u0000", .command, "\u0000"' \
    "$build_dir/compile_commands.json")
  [ "${#entries[@]}" -ge 2 ] || return 1
  local i words args
  for ((i = 0; i < ${#entries[@]}; i += 2)); do
    printf '== compile command\n%s\n%s\n' "${entries[i]}" "${entries[i + 1]}" | without_root
    split_command "${entries[i + 1]}" >"$tmp/words" || return 1
    mapfile -d '' -t words <"$tmp/words"
    [ "${#words[@]}" -ge 2 ] || return 1
    # The same flags for clang++, without the object file and its outputs.
    args=()
    set -- "${words[@]:1}"
    while [ $# -gt 0 ]; do
      case "$1" in
        -o | -MF | -MT | -MQ) shift ;;
        -c | -MD | -MMD) ;;
        *) args+=("$1") ;;
      esac
      shift
    done
    (cd "${entries[i]}" && clang++ "${args[@]}" "${extra_args[@]}" -E -C -dD -o - 2>/dev/null) \
      >"$tmp/preprocessed" || return 1
    echo "== preprocessed"
    without_root <"$tmp/preprocessed"
    echo "== our files"
    local path
    sed -n 's/^# [0-9]* "\(.*\)"[ 0-9]*$/\1/p' "$tmp/preprocessed" | sort -u >"$tmp/files"
    while IFS= read -r path; do
      case "$path" in
        "$root"/* | "$root_physical"/*)
          echo "= $path" | without_root
          cat "$path" || return 1
          ;;
      esac
    done <"$tmp/files"
  done
}

marker=
if [ -n "$cache_dir" ] && key_material >"$tmp/key" 2>/dev/null; then
  marker=$cache_dir/$(sha256sum <"$tmp/key" | cut -d ' ' -f 1)
  if [ -f "$marker" ]; then
    touch "$marker" 2>/dev/null || true
    record cached
    exit 0
  fi
fi

record checked
status=0
clang-tidy -p "$build_dir" --quiet "${extra_args[@]/#/--extra-arg=}" "$file" >"$tmp/output" 2>&1 || status=$?
cat "$tmp/output"
# clang-tidy counts, on a line of its own, the warnings it left out of code
# that is not ours: not a finding.
if [ "$status" -eq 0 ] && [ -n "$marker" ] &&
  ! grep -q -v -E '^[0-9]+ warnings? generated\.$' "$tmp/output"; then
  { mkdir -p "$cache_dir" && : >"$marker"; } 2>/dev/null || true
fi
exit "$status"
