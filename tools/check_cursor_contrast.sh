#!/usr/bin/env bash
# Measures by pixel that the text cursor can be seen at each prompt: runs
# plain_search and trace_search in real kitty, sakura (VTE), xterm (light,
# and dark: white on black), mlterm and st windows and in GNU screen (as it
# comes, and with background colour erase) inside a dark xterm (whose white
# cursor would not show on the grey), under Xvfb, each terminal
# in its default configuration (a fresh, empty HOME and XDG_CONFIG_HOME;
# kitty's cursor kept from blinking; screen without its start-up message;
# mlterm without its scroll bar, which shows the scrollback),
# types the answers into the focused window through the X keyboard
# (xdotool), and at the count prompt, the value prompt and the closing
# pause takes a screenshot and measures the contrast of the cursor's cell
# against the light grey around it (tools/cursor_contrast.py). Every one
# must be at least 4.5:1.
#
# The hand-back is seen too. What a shell writes after the program (a "$ "
# with no escape sequence before it) must show; then, with the screen
# cleared, the window must look as it did before the program, the
# terminal's own cursor colour included. In mlterm one more run ends with
# run-time error 106, whose three lines must show.
#
#   tools/check_cursor_contrast.sh [PLAIN_SEARCH [TRACE_SEARCH]]
#
# The programs default to $PLAIN_SEARCH and $TRACE_SEARCH, else the dev
# build's; nothing is built here. SHOTS=DIR keeps each measured screenshot
# there as a PNG; TERMINALS="st screen" measures only those. Needs xvfb,
# kitty, sakura, xterm, mlterm, stterm, screen, imagemagick, xdotool,
# python3 and Mesa's software OpenGL (libgl1-mesa-dri) for kitty. Runs
# headless, without a terminal or standard input.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
plain=$(realpath -m "${1:-${PLAIN_SEARCH:-$root/build/dev/plain_search/plain_search}}")
trace=$(realpath -m "${2:-${TRACE_SEARCH:-$root/build/dev/trace_search/trace_search}}")
cd "$root"
python="${PYTHON:-/usr/bin/python3}"
measure="$PWD/tools/cursor_contrast.py"
read -r -a terminals <<<"${TERMINALS:-kitty sakura xterm xterm-dark mlterm st screen screen-bce}"
st=$(command -v st || command -v stterm || echo stterm)
for program in "$plain" "$trace"; do
  [ -x "$program" ] || { echo "check_cursor_contrast: no program at $program (build the dev preset first)"; exit 1; }
done
needed=(Xvfb import xdotool "$python")
for terminal in "${terminals[@]}"; do
  case "$terminal" in
    st) needed+=("$st") ;;
    screen | screen-bce) needed+=(xterm screen) ;;
    xterm-dark) needed+=(xterm) ;;
    *) needed+=("$terminal") ;;
  esac
done
for tool in "${needed[@]}"; do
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

# Runs inside the terminal, as a shell would: writes the terminal's size
# and shows "$ " (the window as found, to compare with); on Enter writes
# the program's process id, runs it and writes its exit status; then shows
# "$ " with no escape sequence before it, and on Enter clears the screen
# and shows "$ " again, for the window to be compared with the one found.
cat >"$work/driver.sh" <<'DRIVER'
#!/bin/sh
mark() { : >"$1/$2.new" && mv "$1/$2.new" "$1/$2"; }
# A terminal may start its shell before it has set the size of its pseudo-
# terminal (mlterm on a busy machine of two cores: "0 0"), as a shell then
# learns from SIGWINCH: the size is polled until it is set, for 30 s.
tries=0
while size=$(stty size) && case $size in 0\ * | *\ 0) true ;; *) false ;; esac; do
  tries=$((tries + 1))
  [ "$tries" -lt 300 ] || break
  sleep 0.1
done
echo "$size" >"$1/size.new" && mv "$1/size.new" "$1/size"
printf '$ '
mark "$1" found
read -r _
sh -c 'echo $$ >"$1/pid.new" && mv "$1/pid.new" "$1/pid" && exec "$2"' sh "$1" "$2"
echo $? >"$1/status.new" && mv "$1/status.new" "$1/status"
printf '$ '
read -r _
printf '\033[H\033[2J$ '
mark "$1" cleared
read -r _
DRIVER
chmod +x "$work/driver.sh"
printf 'startup_message off\n' >"$work/screenrc"
printf 'startup_message off\ndefbce on\n' >"$work/screenrc-bce"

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

screenshot() { import -display "$display" -window "$window" -depth 8 "ppm:$1" 2>/dev/null; }

# Screenshots until the cursor shows at the column and two screenshots in a
# row are the same; the last one is measured.
shot_ready() {
  screenshot "$work/shot.ppm" || return 1
  local same=1
  cmp -s "$work/shot.ppm" "$work/previous.ppm" || same=0
  mv "$work/shot.ppm" "$work/previous.ppm"
  result=$("$python" "$measure" "$work/previous.ppm" "$columns" "$rows" "$column") && [ "$same" = 1 ]
}

# Two screenshots in a row the same: the window has settled.
settled() {
  screenshot "$work/shot.ppm" || return 1
  local same=1
  cmp -s "$work/shot.ppm" "$1" || same=0
  mv "$work/shot.ppm" "$1"
  [ "$same" = 1 ]
}

# The window as found has been painted: two screenshots in a row the same,
# and not of one colour only, as the window is before the terminal draws the
# shell's "$ " and its cursor. (A terminal on two busy cores can leave its
# window empty for seconds after the driver wrote to it, and two shots of
# the empty window are the same too.)
found_painted() {
  settled "$1" && [ "$(convert "$1" -format %k info:)" -gt 1 ]
}

# The window looks as it did when found (a blinking cursor shows both ways
# in turn, so this is polled).
as_found() { screenshot "$work/shot.ppm" && cmp -s "$work/shot.ppm" "$state/found.ppm"; }

keep_shot() { # screenshot, name
  if [ -n "${SHOTS:-}" ] && [ -f "$1" ]; then
    convert "$1" "$SHOTS/${2// /_}.png"
  fi
}

measured=0 failures=0
verdict() { # what was checked, what was seen, whether it holds
  measured=$((measured + 1))
  local mark="ok"
  if [ "$3" != 0 ]; then
    mark="FAILED"
    failures=$((failures + 1))
  fi
  printf '%-36s %s  %s\n' "$1" "$2" "$mark"
}

# The last result's contrast is at least 4.5:1.
seen_well() {
  local ratio
  ratio=$(sed -n 's/.*contrast \([0-9.]*\):1$/\1/p' <<<"$result")
  [ -n "$ratio" ] && awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }'
}

# The window has settled, with the cursor drawn so that it is seen. At the
# first prompt that can come a little after the prompt itself: the program
# does not wait for the terminal's answers at start, and through GNU
# screen the cursor turns black once screen's answer has come (before, it
# is the outer terminal's own). A cursor that is never seen fails after
# the poll's limit, with the last measure.
cursor_seen() { shot_ready && seen_well; }

check_prompt() { # terminal, program, prompt's name, cursor's column
  column=$4 result=""
  rm -f "$work/previous.ppm"
  if ! poll 30 waiting_for_key; then
    result="the program did not come to the prompt"
  elif gone "$program_pid"; then
    result="the program ended before the prompt"
  elif ! poll 30 cursor_seen; then
    result="${result:-no screenshot}"
  fi
  local below=1
  ! seen_well || below=0
  verdict "$1 $(basename "$2") $3" "$result" "$below"
  keep_shot "$work/previous.ppm" "$1-$(basename "$2")-$3"
}

# The row the cursor was measured in, from the last result.
cursor_row() { sed -n 's/.* row \([0-9]*\):.*/\1/p' <<<"$result"; }

# The window has settled with text in every row given; sets shown and
# missing.
rows_shown() { # rows...
  shown="" missing=""
  settled "$work/after.ppm" || return 1
  shown=$("$python" "$measure" "$work/after.ppm" "$columns" "$rows" text 2>&1) || true
  for row in "$@"; do
    [[ " ${shown#rows with text:} " == *" $row "* ]] || missing="$missing $row"
  done
  [ -z "$missing" ]
}

# After the program: the rows given (all of them) show text, once the
# terminal has painted them.
check_text_after() { # what, rows...
  local what=$1 shown missing=""
  shift
  rm -f "$work/after.ppm"
  poll 30 rows_shown "$@" || true
  local bad=0
  [ -z "$missing" ] || bad=1
  verdict "$what" "${shown:-no screenshot}${missing:+ (missing:$missing)}" "$bad"
  keep_shot "$work/after.ppm" "$what"
}

type_keys() { # text, typed into the focused window, then Enter
  keys_read=$(( $(bytes_read) + ${#1} + 1 ))
  [ -z "$1" ] || xdotool type --delay 20 "$1"
  xdotool key Return
}

find_window() { # of the terminal, once the driver has shown its "$ "; or the terminal ended
  gone "$terminal_pid" && return 0
  window=$(xdotool search --onlyvisible --pid "$terminal_pid" 2>/dev/null | tail -n 1)
  [ -n "$window" ] && [ -e "$state/found" ]
}

run_in() { # terminal, program, how the run ends: "found" or "error"
  local terminal=$1 program=$2 ending=$3 state failures_before=$failures name
  name="$terminal $(basename "$program")"
  [ "$ending" = found ] || name="$name (error)"
  state="$work/$terminal-$(basename "$program")-$ending"
  mkdir -p "$state/home/.config" "$state/run" "$state/screen"
  chmod 700 "$state/run" "$state/screen"
  local -a command
  case "$terminal" in
    kitty) command=(kitty -o cursor_blink_interval=0 "$work/driver.sh" "$state" "$program") ;;
    sakura) command=(sakura -e "$work/driver.sh" "$state" "$program") ;;
    xterm) command=(xterm -e "$work/driver.sh" "$state" "$program") ;;
    xterm-dark) command=(xterm -fg white -bg black -e "$work/driver.sh" "$state" "$program") ;;
    mlterm) command=(mlterm --sb=false -e "$work/driver.sh" "$state" "$program") ;;
    st) command=("$st" -e "$work/driver.sh" "$state" "$program") ;;
    screen) command=(xterm -fg white -bg black -e screen -c "$work/screenrc" "$work/driver.sh" "$state" "$program") ;;
    screen-bce)
      command=(xterm -fg white -bg black -e screen -c "$work/screenrc-bce" "$work/driver.sh" "$state" "$program") ;;
  esac
  # Nothing of the caller's environment reaches the terminal.
  env -i PATH="$PATH" HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" \
    XDG_RUNTIME_DIR="$state/run" SCREENDIR="$state/screen" DISPLAY="$display" LANG=C.UTF-8 \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 "${command[@]}" >"$state/log" 2>&1 </dev/null &
  terminal_pid=$!
  window=""
  if ! poll 60 find_window || gone "$terminal_pid"; then
    echo "check_cursor_contrast: no $terminal window with the driver in it"
    cat "$state/log"
    verdict "$name" "not run" 1
    stop "$terminal_pid"
    terminal_pid=""
    return
  fi
  read -r rows columns <"$state/size"
  if [ "$rows" -eq 0 ] || [ "$columns" -eq 0 ]; then
    verdict "$name" "the terminal set no size for its pseudo-terminal in 30 s" 1
    stop "$terminal_pid"
    terminal_pid=""
    return
  fi
  timeout 10 xdotool windowfocus --sync "$window" || true
  rm -f "$state/found.ppm"
  if ! poll 30 found_painted "$state/found.ppm"; then
    verdict "$name window as found" "the shell's \"\$ \" not painted in 30 s" 1
  fi
  xdotool key Return
  poll 30 test -s "$state/pid" || true
  program_pid=$(cat "$state/pid" 2>/dev/null || echo 0) keys_read=0

  check_prompt "$terminal" "$program" "count prompt" 16
  local count_row shell_row=""
  count_row=$(cursor_row)
  if [ "$ending" = error ]; then
    type_keys x
  else
    type_keys 6
    check_prompt "$terminal" "$program" "value prompt" 26
    type_keys 6
    check_prompt "$terminal" "$program" "closing pause" 1
    # The shell's "$ " comes on the next row (the last one scrolls up).
    shell_row=$(( $(cursor_row) + 1 ))
    [ "$shell_row" -le "$rows" ] || shell_row=$rows
    type_keys ""
  fi

  local status=""
  poll 30 test -s "$state/status" && status=$(cat "$state/status")
  local expected=0
  [ "$ending" = found ] || expected=106
  verdict "$name exit status" "${status:-the program did not end}" "$([ "$status" = "$expected" ] && echo 0 || echo 1)"
  if [ -n "$count_row" ] && [ "$ending" = error ]; then
    # The error's three lines, a blank one, and the shell's "$ ".
    check_text_after "$name lines after the hand-back" $((count_row + 1)) $((count_row + 2)) $((count_row + 3)) \
      $((count_row + 5))
  elif [ -n "$shell_row" ] && [ "$shell_row" != 1 ]; then
    check_text_after "$name shell's prompt after" "$shell_row"
  fi
  xdotool key Return
  poll 30 test -e "$state/cleared" || true
  local back=1
  poll 30 as_found && back=0
  verdict "$name window as found after" "$([ "$back" = 0 ] && echo "the same, cursor included" || echo "not the same")" "$back"
  [ "$back" = 0 ] || { keep_shot "$state/found.ppm" "$name found"; keep_shot "$work/shot.ppm" "$name after"; }
  xdotool key Return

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

echo "== cursor contrast at the prompts and the hand-back, ${terminals[*]} under Xvfb"
for terminal in "${terminals[@]}"; do
  for program in "$plain" "$trace"; do
    run_in "$terminal" "$program" found
  done
  [ "$terminal" != mlterm ] || run_in "$terminal" "$plain" error
done
if [ "$failures" -gt 0 ]; then
  echo "cursor contrast: $failures of $measured checks failed (below 4.5:1, not seen, or not measured)"
  exit 1
fi
echo "cursor contrast: all $measured checks hold"
