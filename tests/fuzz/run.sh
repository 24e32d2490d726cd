#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time from the seed
# corpus. Exits non-zero on any finding; the figures are printed per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in key_decoder line_editor read_number; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/* "$work/$target/"
  echo "== fuzz_$target for ${seconds}s"
  if ! ./build/fuzz/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "fuzz_$target: FINDING (the input is printed above as the crash report)"
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$work/$target.log" | sed "s/^/fuzz_$target: /"
  grep -E '#[0-9]+\s+DONE' "$work/$target.log" | sed "s/^/fuzz_$target: /" || true
done
