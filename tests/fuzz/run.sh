#!/usr/bin/env bash
# Builds the fuzz targets and runs them all at once, each for a bounded
# time from the seed corpus. Exits non-zero on any finding; the figures are
# printed per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"
targets=(key_decoder line_editor read_number sequence_interpreter)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== ${targets[*]/#/fuzz_} for ${seconds}s, at once"
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/* "$work/$target/"
  ./build/fuzz/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 &
  echo $! >"$work/$target.pid"
done
failed=0
for target in "${targets[@]}"; do
  if ! wait "$(cat "$work/$target.pid")"; then
    tail -n 40 "$work/$target.log"
    echo "fuzz_$target: FINDING (the input is printed above as the crash report)"
    failed=1
    continue
  fi
  grep -E '^Done [0-9]+ runs' "$work/$target.log" | sed "s/^/fuzz_$target: /"
  grep -E '#[0-9]+\s+DONE' "$work/$target.log" | sed "s/^/fuzz_$target: /" || true
done
exit "$failed"
