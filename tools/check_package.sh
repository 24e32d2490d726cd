#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian as the distribution
# does, installs them into this machine, runs each installed program on a
# pseudo-terminal, checks that addr2line finds the source line of a
# run-time error through the debug-symbols package, and removes them again.
# Needs root (dpkg), dpkg-dev, lintian, binutils and bsdutils (script).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset app >/dev/null
cmake --build --preset app
rm -f build/app/sequential-search*.deb build/app/sequential-search*.ddeb
cpack --preset deb
deb=$(ls build/app/sequential-search_*.deb)
dbgsym=$(ls build/app/sequential-search-dbgsym_*.ddeb)

lintian --fail-on error,warning "$deb" "$dbgsym"
echo "lintian: no error and no warning"

dpkg -i "$deb" "$dbgsym"
for program in plain_search trace_search; do
  [ -x "/usr/bin/$program" ] || { echo "$program was not installed"; exit 1; }
  man -w "$program" >/dev/null || { echo "the manual page of $program was not installed"; exit 1; }
  file "/usr/bin/$program" | grep -q ", stripped" || { echo "$program is not stripped"; exit 1; }
  # script(1) gives the program a pseudo-terminal and types the answers
  # into it, each ended by Enter (a carriage return).
  out=$(printf '12\r75\r\r' | timeout 20 script -qec "/usr/bin/$program" /dev/null)
  echo "$out" | grep -q "Data ditemukan pada indeks ke-8" || { echo "$program did not show its result"; echo "$out"; exit 1; }
  out=$(printf '12\rx\r' | timeout 20 script -qc "/usr/bin/$program" /dev/null | tr -d '\r')
  address=$(echo "$out" | sed -n 's/.*Runtime error 106 at 0x\([0-9A-F]\{8\}\)$/\1/p')
  [ -n "$address" ] || { echo "$program did not stop with run-time error 106"; echo "$out"; exit 1; }
  where=$(addr2line -f -C -e "/usr/bin/$program" "0x$address")
  echo "$where" | grep -q "read_number_line" && echo "$where" | grep -q "console.cpp:[0-9]" ||
    { echo "addr2line did not find the failing check of $program: $where"; exit 1; }
  echo "$program: installed, ran, result shown; 106 at 0x$address is $(echo "$where" | tail -n 1 | sed 's|.*/||')"
done

dpkg -r sequential-search-dbgsym sequential-search
for program in plain_search trace_search; do
  [ ! -e "/usr/bin/$program" ] || { echo "$program was left behind"; exit 1; }
done
[ ! -e /usr/share/doc/sequential-search ] || { echo "the documentation was left behind"; exit 1; }
echo "package: installs, runs and removes cleanly"
