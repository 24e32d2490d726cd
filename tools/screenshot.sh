#!/usr/bin/env bash
# Makes the pictures of the README and of the teachers' guide from real runs
# of the programs in a pseudo-terminal, read back through libvterm and
# rendered with its colours: doc/trace_search.png, and doc/guide/*.png cut
# from runs on a terminal tall enough to keep the whole trace on screen.
# Needs the dev build's tools and the packages of
# `tools/install-deps.sh --screenshot` (the tests' packages, python3-pil,
# fonts-dejavu-core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
cd "$(dirname "$0")/.."
python="${PYTHON:-/usr/bin/python3}"
cmake --build --preset dev --target screen_capture plain_search trace_search >/dev/null
capture=build/dev/tools/screen_capture
plain=build/dev/plain_search/plain_search
trace=build/dev/trace_search/trace_search
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT

# PROGRAM ROWS COUNT VALUE: the screen when the result is shown.
"$capture" "$trace" 25 12 75 >"$screens/trace_12_75_short"
"$capture" "$plain" 25 12 75 >"$screens/plain_12_75"
"$capture" "$trace" 240 12 75 >"$screens/trace_12_75"
"$capture" "$trace" 240 12 5 >"$screens/trace_12_5"
"$capture" "$trace" 40 0 6 >"$screens/trace_0_6"

# Each of the guides' pictures twice: as on the screen, and in
# doc/guide/print/ as the printed guides show it (tools/print_docs.sh),
# black on white for a black-and-white printer.
render() { # SCREEN OUT.png [render_screen.py options]
  local screen=$1 out=$2
  shift 2
  "$python" tools/render_screen.py "$out" "$@" <"$screens/$screen"
  case "$out" in
    doc/guide/*) "$python" tools/render_screen.py "doc/guide/print/${out#doc/guide/}" "$@" --paper <"$screens/$screen" ;;
  esac
}
mkdir -p doc/guide/print
render trace_12_75_short doc/trace_search.png
render plain_12_75 doc/guide/plain_search.png --to "    :: Data" --after 1
render trace_12_75 doc/guide/trace_start.png --from " Data yang akan dicari" --to "    :: (idx = 0)"
render trace_12_75 doc/guide/trace_iteration_1.png --from "    == Perulangan ke-1" --to "    :: (idx = 0)"
render trace_12_75 doc/guide/trace_iteration_2.png --from "    == Perulangan ke-2" --to "    :: (idx = 0)"
render trace_12_75 doc/guide/trace_iteration_8.png --from "    == Perulangan ke-8" --to "    :: Data" --after 1
render trace_12_5 doc/guide/trace_not_found.png --from "    == Perulangan ke-12" --to "    :: Data" --after 1
render trace_0_6 doc/guide/trace_empty.png --from " Jumlah data" --to "    :: Data" --after 1
