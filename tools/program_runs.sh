# shellcheck shell=bash
# Sourced by the release checks (tools/linux_release.sh,
# tools/check_package.sh), which define `fail MESSAGE`: a built program run
# on a pseudo-terminal as a user runs it, and the source line of its
# run-time error as addr2line gives it.
#
# The tests are pattern matches, never `echo "$text" | grep -q`: grep -q
# ends at its first match, and an echo that still had a line to write then
# fails the pipeline under pipefail although the text matched.

# run_program PROGRAM [LAUNCHER...]: runs PROGRAM (under LAUNCHER, e.g.
# qemu) once to its result and once into a run-time error, and prints the
# address of the error. script(1) gives it a pseudo-terminal and types the
# answers into it, each ended by Enter (a carriage return).
run_program() {
  local program=$1 out address
  shift
  out=$(printf '12\r75\r\r' | timeout 60 script -qec "${*:+$* }$program" /dev/null) ||
    fail "$program${*:+ under $*} ended with exit status $? (script -e, timeout 60 s) after showing: $out"
  [[ $out == *"Data ditemukan pada indeks ke-8"* ]] || fail "$program did not show its result: $out"
  out=$(printf '12\rx\r' | timeout 60 script -qc "${*:+$* }$program" /dev/null | tr -d '\r') ||
    fail "script failed with exit status $? on $program${*:+ under $*}, run into its run-time error: $out"
  address=$(sed -n 's/.*Runtime error 106 at 0x\([0-9A-F]\{8\}\)$/\1/p' <<<"$out")
  [ -n "$address" ] || fail "$program did not stop with run-time error 106: $out"
  echo "$address"
}

# check_error_line PROGRAM DEBUG_FILE ADDRESS: addr2line must name the
# number read and a line of console.cpp for the address of the run-time
# error; prints that line's file and number.
check_error_line() {
  local where
  where=$(addr2line -f -C -e "$2" "0x$3") || fail "addr2line failed with exit status $? on $2: $where"
  [[ $where == *read_number_line* && $where =~ console\.cpp:[0-9] ]] ||
    fail "addr2line did not find the failing check of $1 at 0x$3 in $2: $where"
  echo "${where##*/}"
}
