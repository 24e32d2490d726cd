#!/usr/bin/env bash
# Makes every file of a release into DIR and checks each one:
#
#   sequential-search-VERSION-linux-{x86_64,aarch64,armv6hf}.tar.gz, each
#   with its debugging information in ...-linux-ARCH-debug.tar.gz,
#   sequential-search_VERSION_{amd64,arm64,armhf}.deb, and their
#   sequential-search-dbgsym_VERSION_ARCH.ddeb      (tools/linux_release.sh,
#                                                   tools/check_package.sh)
#   sequential-search-VERSION-windows-x86_64.zip    (tools/check_windows.sh)
#   plain_search.html, trace_search.html and
#   sequential-search-VERSION-web.zip (both with an index page), and the
#   pages' .wasm files with function names, to resolve a run-time error's
#   addresses                                       (tests/web/pages.test.mjs)
#   teachers-guide.html, panduan-guru.html, lembar-kerja.html: the
#   teachers' guides and the students' worksheet, to print on A4
#                                                   (tools/print_docs.sh)
#   RELEASE-NOTES.md: the version's section of CHANGELOG.md
#   SHA256SUMS
#
# The dates in every file are those of the last commit (SOURCE_DATE_EPOCH,
# unless set), so that two runs make the same bytes. Runs as root on an
# x86_64 Debian 12 with what tools/install-deps.sh --ci installs (the
# amd64 package is installed and removed again), and takes the dev build
# for the tests' drivers. RUNS is handed to tools/check_windows.sh.
#
#   tools/release.sh DIR                  every part, one after another, then
#                                         DIR from them
#   tools/release.sh --part PART DIR      one part, into DIR/.parts/PART, with
#                                         the dev build as it is (made first)
#   tools/release.sh --gather DIR         DIR from the parts made so
#   tools/release.sh --files-only ...     the same files without their checks
#                                         (no program run, no lintian, no
#                                         install; no root needed), to
#                                         compare with another folder's
#                                         (tools/release_twin.sh)
#
# The parts (linux, package, windows, web, guides) share no build folder
# that they configure, so that they can run at once (as CI runs them);
# DIR then holds their files, RELEASE-NOTES.md and SHA256SUMS.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
usage() { echo "usage: tools/release.sh [--files-only] [--part linux|package|windows|web|guides | --gather] DIR" >&2; exit 2; }
parts=(linux package windows web guides)
mode=all part=
# The scripts of the parts read it too.
export RELEASE_FILES_ONLY=${RELEASE_FILES_ONLY:-}
if [ "${1:-}" = --files-only ]; then
  RELEASE_FILES_ONLY=1
  shift
fi
checks() { [ -z "$RELEASE_FILES_ONLY" ]; }
case "${1:-}" in
  --part)
    [ $# -ge 2 ] || usage
    mode=part part=$2
    shift 2
    [[ " ${parts[*]} " == *" $part "* ]] || usage
    ;;
  --gather) mode=gather; shift ;;
esac
[ $# -eq 1 ] || usage
dir=$(realpath -m "$1")
cd "$(dirname "$0")/.."

fail() { echo "release: $*" >&2; exit 1; }
! checks || [ "$(id -u)" -eq 0 ] || fail "installs and removes the amd64 package to check it: run it as root"
[ "$(uname -m)" = x86_64 ] || fail "runs on x86_64 only"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(sequential_search VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
name=sequential-search-$version
echo "release: $name, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'), into $dir"

# The release notes first: a version without its section in CHANGELOG.md
# is not ready to be released.
notes=$(awk -v heading="## $version " '
  index($0, heading) == 1 { found = 1; next }
  found && /^## / { exit }
  found { print }' CHANGELOG.md | sed -e '/./,$!d')
[ -n "$notes" ] || fail "CHANGELOG.md has no section \"## $version (date)\""

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A zip whose bytes depend only on the files' contents: names in order,
# every date SOURCE_DATE_EPOCH, fixed permissions.
deterministic_zip() {
  python3 - "$1" "$2" <<'EOF'
import os, sys, time, zipfile
out, top = sys.argv[1], sys.argv[2]
date = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
base = os.path.dirname(top)
names = [os.path.basename(top) + "/"]
for folder, dirs, files in os.walk(top):
    dirs.sort()
    rel = os.path.relpath(folder, base)
    names += [rel + "/" + d + "/" for d in dirs] + [rel + "/" + f for f in files]
with zipfile.ZipFile(out, "w") as archive:
    for entry in sorted(names):
        info = zipfile.ZipInfo(entry, date)
        info.create_system = 3
        if entry.endswith("/"):
            info.external_attr = (0o40755 << 16) | 0x10
            archive.writestr(info, b"")
        else:
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(base, entry), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
EOF
}

# Each part writes its files into the folder it is given.
part_linux() {
  echo "== release: Linux archives, and the arm64 and armhf packages"
  tools/linux_release.sh "$1"
}

part_package() {
  echo "== release: the amd64 package"
  tools/check_package.sh "$1"
}

part_windows() {
  echo "== release: the Windows zip"
  tools/check_windows.sh
  # cpack's zip carries the build's file dates: the same files again, dated
  # by the commit.
  local windows=$name-windows-x86_64
  unzip -q "build/windows/$windows.zip" -d "$work/windows"
  deterministic_zip "$1/$windows.zip" "$work/windows/$windows"
  unzip -q "$1/$windows.zip" -d "$work/windows-again"
  diff -r "$work/windows/$windows" "$work/windows-again/$windows" >/dev/null ||
    fail "$windows.zip does not hold the files that tools/check_windows.sh checked"
}

part_web() {
  echo "== release: the web pages"
  ! checks || [ -x build/dev/plain_search/plain_search ] || fail "the pages' tests compare them with the dev build's programs: build the dev preset first"
  cmake --preset web >/dev/null
  cmake --build --preset web
  ! checks || node --test tests/web/pages.test.mjs
  local web=$name-web page link listed expected
  mkdir -p "$work/web/$web"
  for page in plain_search trace_search; do
    cp "build/web/pages/$page.html" "$work/web/$web/"
    cp "build/web/pages/$page.html" "build/web/pages/$page.wasm" "$1/"
  done
  cp web/index.html "$work/web/$web/index.html"
  cp LICENSE "$work/web/$web/LICENSE.txt"
  deterministic_zip "$1/$web.zip" "$work/web/$web"
  listed=$(unzip -Z1 "$1/$web.zip" | tr '\n' ' ')
  expected="$web/ $web/LICENSE.txt $web/index.html $web/plain_search.html $web/trace_search.html "
  [ "$listed" = "$expected" ] || fail "$web.zip holds $listed instead of $expected"
  for link in $(sed -n 's/.*href="\([^"]*\)".*/\1/p' web/index.html); do
    [ -f "$work/web/$web/$link" ] || fail "index.html links to $link, which $web.zip lacks"
  done
  echo "release: $web.zip: index.html, both pages (as tested) and the licence"
}

part_guides() {
  echo "== release: the guides and the worksheet, to print"
  tools/print_docs.sh "$1"
}

# A part is made into a folder of its own, marked made when it passed.
make_part() {
  local folder="$dir/.parts/$1"
  rm -rf "$folder" "$folder.made"
  mkdir -p "$folder"
  "part_$1" "$folder"
  touch "$folder.made"
}

# DIR from the parts' files, with the release notes and SHA256SUMS.
gather() {
  local part
  for part in "${parts[@]}"; do
    [ -e "$dir/.parts/$part.made" ] || fail "the $part part is not made (tools/release.sh --part $part $dir)"
  done
  find "$dir" -mindepth 1 -maxdepth 1 ! -name .parts -exec rm -rf {} +
  for part in "${parts[@]}"; do
    mv "$dir/.parts/$part"/* "$dir/"
  done
  rm -rf "$dir/.parts"

  printf '# Sequential search %s\n\n%s\n' "$version" "$notes" >"$dir/RELEASE-NOTES.md"

  local expected arch listed wanted
  expected=(RELEASE-NOTES.md teachers-guide.html panduan-guru.html lembar-kerja.html plain_search.html plain_search.wasm trace_search.html trace_search.wasm
    "$name-web.zip" "$name-windows-x86_64.zip")
  for arch in x86_64 aarch64 armv6hf; do expected+=("$name-linux-$arch.tar.gz" "$name-linux-$arch-debug.tar.gz"); done
  for arch in amd64 arm64 armhf; do
    expected+=("sequential-search_${version}_$arch.deb" "sequential-search-dbgsym_${version}_$arch.ddeb")
  done
  listed=$(cd "$dir" && LC_ALL=C ls | tr '\n' ' ')
  wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort | tr '\n' ' ')
  [ "$listed" = "$wanted" ] || fail "$dir holds $listed instead of $wanted"
  (cd "$dir" && LC_ALL=C sha256sum -- * >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
  echo "release: $(wc -l <"$dir/SHA256SUMS") files and SHA256SUMS in $dir:"
  ls -l "$dir"
}

case "$mode" in
  all)
    rm -rf "$dir"
    if checks; then
      echo "== release: the dev build (the tests' drivers; the amd64 package)"
      cmake --preset dev >/dev/null
      cmake --build --preset dev
    fi
    for part in "${parts[@]}"; do make_part "$part"; done
    gather
    ;;
  part) make_part "$part" ;;
  gather) gather ;;
esac
