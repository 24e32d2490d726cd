#!/usr/bin/env bash
# Makes the Debian packages of the dev build (the programs built with the
# same flags as the app preset's, warnings as errors besides), checks them
# with lintian as the distribution does, installs them into this machine
# through apt, runs each installed program on a pseudo-terminal, checks that
# addr2line finds the source line of a run-time error through the
# debug-symbols package, and removes them again. With DIR, the two packages
# are copied there. Needs root (apt-get), dpkg-dev, lintian, file, binutils
# and bsdutils (script). The dates in the packages are SOURCE_DATE_EPOCH,
# else the time of the last commit. With RELEASE_FILES_ONLY set
# (tools/release.sh --files-only), the packages alone: no lintian, no
# install, no root.
#
#   tools/check_package.sh [DIR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
cd "$(dirname "$0")/.."
out=${1:-}

fail() { echo "check_package: $*" >&2; exit 1; }
source tools/program_runs.sh
files_only=${RELEASE_FILES_ONLY:-}
tools=(dpkg-shlibdeps:dpkg-dev)
[ -n "$files_only" ] || tools+=(lintian:lintian file:file script:bsdutils addr2line:binutils)
for tool in "${tools[@]}"; do
  command -v "${tool%%:*}" >/dev/null ||
    fail "${tool%%:*} is missing: install ${tool##*:} (apt-get install ${tool##*:}, or tools/install-deps.sh --ci)"
done
[ -n "$files_only" ] || [ "$(id -u)" -eq 0 ] || fail "installs the packages into this machine: run it as root"

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
cmake --preset dev >/dev/null
cmake --build --preset dev --target plain_search trace_search manual_pages package_changelog
rm -f build/dev/sequential-search*.deb build/dev/sequential-search*.ddeb
(cd build/dev && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/dev/sequential-search_*.deb)
dbgsym=$(ls "$PWD"/build/dev/sequential-search-dbgsym_*.ddeb)
if [ -n "$files_only" ]; then
  [ -z "$out" ] || { mkdir -p "$out" && cp "$deb" "$dbgsym" "$out/"; }
  echo "check_package: $(basename "$deb") and $(basename "$dbgsym"), not checked"
  exit 0
fi

lintian --fail-on error,warning "$deb" "$dbgsym"
echo "check_package: lintian: no error and no warning"

# apt takes only files named .deb; it waits for the lock of another
# install rather than failing at once.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dbgsym" "$work/$(basename "${dbgsym%.ddeb}").deb"
apt_get=(apt-get -o DPkg::Lock::Timeout=600 -y)
# One check at a time on this machine, from install to removal: another
# clone's check (two CI runs at once) would install over this one's
# packages or remove them under it. Waits up to 10 minutes, as apt does.
exec {machine_lock}>/var/lock/sequential-search-check-package.lock
flock -w 600 "$machine_lock" || fail "another check of the packages held /var/lock/sequential-search-check-package.lock for 10 minutes"
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install "$deb" "$work"/*.deb >/dev/null
for program in plain_search trace_search; do
  [ -x "/usr/bin/$program" ] || fail "$program was not installed"
  man -w "$program" >/dev/null || fail "the manual page of $program was not installed"
  [[ $(file -b "/usr/bin/$program") == *", stripped"* ]] || fail "$program is not stripped"
  address=$(run_program "/usr/bin/$program")
  line=$(check_error_line "$program" "/usr/bin/$program" "$address")
  echo "check_package: $program: installed, ran, result shown; 106 at 0x$address is $line"
done

DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" remove sequential-search-dbgsym sequential-search >/dev/null
for program in plain_search trace_search; do
  [ ! -e "/usr/bin/$program" ] || fail "$program was left behind"
done
[ ! -e /usr/share/doc/sequential-search ] || fail "the documentation was left behind"
echo "check_package: $(basename "$deb") and $(basename "$dbgsym") install, run and remove cleanly"

if [ -n "$out" ]; then
  mkdir -p "$out"
  cp "$deb" "$dbgsym" "$out/"
fi
