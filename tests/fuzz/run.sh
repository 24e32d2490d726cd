#!/usr/bin/env bash
# Builds the fuzz targets (not with --built: the fuzz preset is built
# already) and runs each from the seed corpus for a set number of inputs,
# as many at once as there are cores. The number, not a time, sets the
# effort: a time would give each target less on a machine of fewer or busy
# cores (CI runs this beside other jobs, with less priority). Each number
# is twice what 60 s gave each target in CI on 15 cores beside the other
# jobs, and takes about 30 s of an idle core. FUZZ_SCALE multiplies them
# (0.1 for a quick look, 10 for a long night). Exits non-zero on any finding; the figures are
# printed per target.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/script_errors.sh"
cd "$(dirname "$0")/../.."
targets=(key_decoder line_editor read_number sequence_interpreter)
declare -A inputs=([key_decoder]=500000 [line_editor]=100000 [read_number]=100000 [sequence_interpreter]=500000)
scale="${FUZZ_SCALE:-1}"
runs_of() { awk -v n="${inputs[$1]}" -v k="$scale" 'BEGIN { printf "%d", n * k }'; }

if [ "${1:-}" != --built ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
at_once=$(nproc)
[ "$at_once" -le "${#targets[@]}" ] || at_once=${#targets[@]}
echo "== ${targets[*]/#/fuzz_}, $at_once at once, inputs each: $(for t in "${targets[@]}"; do printf '%s ' "$(runs_of "$t")"; done)"
run_target() {
  local target=$1
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/* "$work/$target/"
  if ./build/fuzz/tests/fuzz/fuzz_"$target" -runs="$(runs_of "$target")" -timeout=10 -rss_limit_mb=2048 \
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
