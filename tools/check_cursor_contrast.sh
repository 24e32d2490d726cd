#!/usr/bin/env bash
# Measures by pixel that the text cursor can be seen at each prompt: runs
# plain_search and trace_search in real kitty and sakura (VTE) windows under
# Xvfb, each terminal in its default configuration (a fresh, empty HOME and
# XDG_CONFIG_HOME; kitty's cursor kept from blinking), types the answers
# into the focused window through the X keyboard (xdotool), and at the
# count prompt, the value prompt and the closing pause takes a screenshot
# and measures the contrast of the cursor's cell against the light grey
# around it (tools/cursor_contrast.py). Every one must be at least 4.5:1.
#
#   tools/check_cursor_contrast.sh [PLAIN_SEARCH [TRACE_SEARCH]]
#
# The programs default to $PLAIN_SEARCH and $TRACE_SEARCH, else the dev
# build's; nothing is built here. SHOTS=DIR keeps each measured screenshot
# there as a PNG. Needs xvfb, kitty, sakura, imagemagick, xdotool, python3
# and Mesa's software OpenGL (libgl1-mesa-dri) for kitty. Runs headless,
# without a terminal or standard input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plain=$(realpath -m "${1:-${PLAIN_SEARCH:-$root/build/dev/plain_search/plain_search}}")
trace=$(realpath -m "${2:-${TRACE_SEARCH:-$root/build/dev/trace_search/trace_search}}")
cd "$root"
python="${PYTHON:-/usr/bin/python3}"
measure="$PWD/tools/cursor_contrast.py"
for program in "$plain" "$trace"; do
  [ -x "$program" ] || { echo "check_cursor_contrast: no program at $program (build the dev preset first)"; exit 1; }
done
for tool in Xvfb kitty sakura import xdotool "$python"; do
  command -v "$tool" >/dev/null || { echo "check_cursor_contrast: $tool is missing (tools/install-deps.sh --ci)"; exit 1; }
done
[ -z "${SHOTS:-}" ] || { mkdir -p "$SHOTS"; SHOTS=$(realpath "$SHOTS"); }

work=$(mktemp -d)
xvfb_pid="" terminal_pid="" program_pid=""
stop() { # a process we started, by its id, and waits for it
  [ -n "$1" ] && kill "$1" 2>/dev/null && { wait "$1" 2>/dev/null || true; }
  return 0
}
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  stop "$terminal_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }
# Runs the command every 50 ms until it succeeds; fails after the given seconds.
poll() {
  local seconds=$1 end
  shift
  end=$(( $(now_ms) + seconds * 1000 ))
  until "$@"; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# A display of our own: Xvfb picks a free number and writes it once it takes
# connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
poll 30 grep -q '^[0-9]' "$work/display" || { echo "check_cursor_contrast: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=":$(head -n 1 "$work/display")"
export DISPLAY="$display"

# Runs inside the terminal: writes the terminal's size, then the program's
# process id, then runs it and writes its exit status.
cat >"$work/driver.sh" <<'EOF'
#!/bin/sh
stty size >"$1/size.new" && mv "$1/size.new" "$1/size"
sh -c 'echo $$ >"$1/pid.new" && mv "$1/pid.new" "$1/pid" && exec "$2"' sh "$1" "$2"
echo $? >"$1/status.new" && mv "$1/status.new" "$1/status"
EOF
chmod +x "$work/driver.sh"

# The process is gone (or a zombie, waiting for us to collect it).
gone() {
  local fields
  fields=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
  [ "${fields%% *}" = Z ]
}

# Bytes the program has read so far.
bytes_read() { sed -n 's/^rchar: //p' "/proc/$program_pid/io" 2>/dev/null; }
# The program has read every key typed so far and waits for the next one:
# asleep in read, poll, select, pselect6 or ppoll, so all that it wrote
# before the prompt is in the terminal's hands. Or it has ended.
waiting_for_key() {
  local call done_reading
  gone "$program_pid" && return 0
  done_reading=$(bytes_read)
  [ -n "$done_reading" ] && [ "$done_reading" -ge "$keys_read" ] || return 1
  read -r call _ <"/proc/$program_pid/syscall" 2>/dev/null || return 1
  case "$call" in 0 | 7 | 23 | 270 | 271) return 0 ;; *) return 1 ;; esac
}

# Screenshots until the cursor shows at the column and two screenshots in a
# row are the same; the last one is measured.
shot_ready() {
  import -display "$display" -window "$window" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null || return 1
  local same=1
  cmp -s "$work/shot.ppm" "$work/previous.ppm" || same=0
  mv "$work/shot.ppm" "$work/previous.ppm"
  result=$("$python" "$measure" "$work/previous.ppm" "$columns" "$rows" "$column") && [ "$same" = 1 ]
}

measured=0 failures=0
check_prompt() { # terminal, program, prompt's name, cursor's column
  column=$4 result=""
  rm -f "$work/previous.ppm"
  if ! poll 30 waiting_for_key; then
    result="the program did not come to the prompt"
  elif gone "$program_pid"; then
    result="the program ended before the prompt"
  elif ! poll 15 shot_ready; then
    result="${result:-no screenshot}"
  fi
  measured=$((measured + 1))
  local ratio verdict
  ratio=$(sed -n 's/.*contrast \([0-9.]*\):1$/\1/p' <<<"$result")
  if [ -n "$ratio" ] && awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }'; then
    verdict="ok"
  else
    verdict="BELOW 4.5:1"
    failures=$((failures + 1))
  fi
  printf '%-7s %-13s %-14s %s  %s\n' "$1" "$(basename "$2")" "$3" "$result" "$verdict"
  if [ -n "${SHOTS:-}" ] && [ -f "$work/previous.ppm" ]; then
    convert "$work/previous.ppm" "$SHOTS/$1-$(basename "$2")-${3// /_}.png"
  fi
}

type_keys() { # text, typed into the focused window, then Enter
  keys_read=$(( $(bytes_read) + ${#1} + 1 ))
  [ -z "$1" ] || xdotool type --delay 20 "$1"
  xdotool key Return
}

find_window() { # of the terminal, once the program runs in it; or the terminal ended
  gone "$terminal_pid" && return 0
  window=$(xdotool search --onlyvisible --pid "$terminal_pid" 2>/dev/null | tail -n 1)
  [ -n "$window" ] && [ -s "$state/pid" ]
}

run_in() { # terminal, program
  local terminal=$1 program=$2 state failures_before=$failures
  state="$work/$terminal-$(basename "$program")"
  mkdir -p "$state/home/.config" "$state/run"
  chmod 700 "$state/run"
  local -a command
  case "$terminal" in
    kitty) command=(kitty -o cursor_blink_interval=0 "$work/driver.sh" "$state" "$program") ;;
    sakura) command=(sakura -e "$work/driver.sh" "$state" "$program") ;;
  esac
  # Nothing of the caller's environment reaches the terminal.
  env -i PATH="$PATH" HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" \
    XDG_RUNTIME_DIR="$state/run" DISPLAY="$display" LANG=C.UTF-8 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 "${command[@]}" >"$state/log" 2>&1 </dev/null &
  terminal_pid=$!
  window=""
  if ! poll 60 find_window || gone "$terminal_pid"; then
    echo "check_cursor_contrast: no $terminal window with the program in it"
    cat "$state/log"
    failures=$((failures + 3)) measured=$((measured + 3))
    stop "$terminal_pid"
    terminal_pid=""
    return
  fi
  program_pid=$(cat "$state/pid") keys_read=0
  read -r rows columns <"$state/size"
  timeout 10 xdotool windowfocus --sync "$window" || true

  check_prompt "$terminal" "$program" "count prompt" 16
  type_keys 6
  check_prompt "$terminal" "$program" "value prompt" 26
  type_keys 6
  check_prompt "$terminal" "$program" "closing pause" 1
  type_keys ""

  if poll 10 test -s "$state/status"; then
    [ "$(cat "$state/status")" = 0 ] || { echo "$terminal $(basename "$program"): exit status $(cat "$state/status")"; failures=$((failures + 1)); }
  else
    echo "$terminal $(basename "$program"): the program did not end after the closing Enter"
    failures=$((failures + 1))
  fi
  gone "$program_pid" || kill "$program_pid" 2>/dev/null || true
  program_pid=""
  poll 10 gone "$terminal_pid" || true
  stop "$terminal_pid"
  terminal_pid=""
  if [ "$failures" -gt "$failures_before" ] && [ -s "$state/log" ]; then
    echo "$terminal said:"
    tail -n 20 "$state/log"
  fi
}

echo "== cursor contrast at the prompts, kitty and sakura under Xvfb"
for terminal in kitty sakura; do
  for program in "$plain" "$trace"; do
    run_in "$terminal" "$program"
  done
done
if [ "$failures" -gt 0 ]; then
  echo "cursor contrast: $failures of $measured checks failed (below 4.5:1, or not measured)"
  exit 1
fi
echo "cursor contrast: all $measured at least 4.5:1"
