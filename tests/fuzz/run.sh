#!/usr/bin/env bash
# Builds the fuzz targets (not with --built: the fuzz preset is built
# already) and runs each for a bounded time from the seed corpus, as many
# at once as there are cores, so that each gets the same effort on any
# machine. Exits non-zero on any finding; the figures are printed per
# target.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"
targets=(key_decoder line_editor read_number sequence_interpreter)

if [ "${1:-}" != --built ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
at_once=$(nproc)
[ "$at_once" -le "${#targets[@]}" ] || at_once=${#targets[@]}
echo "== ${targets[*]/#/fuzz_} for ${seconds}s each, $at_once at once"
run_target() {
  local target=$1
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/* "$work/$target/"
  if ./build/fuzz/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1; then
    touch "$work/$target.passed"
  fi
}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait
failed=0
for target in "${targets[@]}"; do
  if [ ! -e "$work/$target.passed" ]; then
    tail -n 40 "$work/$target.log"
    echo "fuzz_$target: FINDING (the input is printed above as the crash report)"
    failed=1
    continue
  fi
  grep -E '^Done [0-9]+ runs' "$work/$target.log" | sed "s/^/fuzz_$target: /"
  grep -E '#[0-9]+\s+DONE' "$work/$target.log" | sed "s/^/fuzz_$target: /" || true
done
exit "$failed"
