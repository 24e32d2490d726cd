#!/usr/bin/env bash
# Regenerates doc/trace_search.png from a real run of trace_search in a
# pseudo-terminal, read back through libvterm and rendered with its colours.
# Needs the dev build's tools, python3-pil and fonts-dejavu-core.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset dev --target screen_capture trace_search
mkdir -p doc
build/dev/tools/screen_capture build/dev/trace_search/trace_search | "${PYTHON:-/usr/bin/python3}" tools/render_screen.py doc/trace_search.png
echo "wrote doc/trace_search.png"
