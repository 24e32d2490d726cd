#!/usr/bin/env bash
# Builds the Debian package, installs it into this machine, runs each
# installed program once on a pseudo-terminal, and removes it again.
# Needs root (dpkg).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset app >/dev/null
cmake --build --preset app
cpack --preset deb
deb=$(ls build/app/sequential-search_*.deb)

dpkg -i "$deb"
for program in plain_search trace_search; do
  [ -x "/usr/bin/$program" ] || { echo "$program was not installed"; exit 1; }
  man -w "$program" >/dev/null || { echo "the manual page of $program was not installed"; exit 1; }
  # script(1) gives the program a pseudo-terminal and types the answers
  # into it, each ended by Enter (a carriage return).
  out=$(printf '12\r75\r\r' | timeout 20 script -qec "/usr/bin/$program" /dev/null)
  echo "$out" | grep -q "Data ditemukan pada indeks ke-8" || { echo "$program did not show its result"; echo "$out"; exit 1; }
  echo "$program: installed, ran, result shown"
done

dpkg -r sequential-search
for program in plain_search trace_search; do
  [ ! -e "/usr/bin/$program" ] || { echo "$program was left behind"; exit 1; }
done
echo "package: installs, runs and removes cleanly"
