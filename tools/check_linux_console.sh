#!/usr/bin/env bash
# Looks at the programs by pixel on the Linux console itself, as a lab
# machine without a desktop or a server's screen shows them: Debian's
# kernel booted under qemu-system-x86_64 (plain emulation, no network, no
# display), with busybox and the static musl programs in an initramfs, an
# interactive shell on tty1 with TERM=linux, once on the VGA text console
# (80x25, vga=normal nomodeset) and once on the framebuffer console (128x48,
# vga=0x318), both at once. Keys go in and pictures come out through QEMU's
# monitor; tools/linux_console.py drives each and says what it checks.
#
#   tools/check_linux_console.sh [PLAIN_SEARCH [TRACE_SEARCH]]
#
# The programs default to $PLAIN_SEARCH and $TRACE_SEARCH, else the musl
# build's (cmake --preset musl && cmake --build --preset musl); they must be
# static. The kernel is the one Debian's linux-image-amd64 depends on now,
# downloaded with apt-get download and unpacked (nothing is installed) into
# ${XDG_CACHE_HOME:-$HOME/.cache}/sequential-search-linux/VERSION, and taken
# from there while that is still the current one (when apt knows none or
# cannot download it, the newest one kept there). MODES="fb" boots only
# that console. The sockets, the logs and the pictures (PPM) are in
# build/linux-console. Needs qemu-system-x86, busybox-static, cpio and
# python3 (tools/install-deps.sh --ci).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_errors.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
plain=$(realpath -m "${1:-${PLAIN_SEARCH:-$root/build/musl/plain_search/plain_search}}")
trace=$(realpath -m "${2:-${TRACE_SEARCH:-$root/build/musl/trace_search/trace_search}}")
cd "$root"
python="${PYTHON:-/usr/bin/python3}"
read -r -a modes <<<"${MODES:-text fb}"

for tool in qemu-system-x86_64 cpio gzip "$python"; do
  command -v "$tool" >/dev/null || { echo "check_linux_console: $tool is missing (tools/install-deps.sh --ci)"; exit 1; }
done
busybox=/bin/busybox
if [[ $(file -L "$busybox" 2>/dev/null) != *"statically linked"* ]]; then
  echo "check_linux_console: no static busybox at $busybox (busybox-static, tools/install-deps.sh --ci)"
  exit 1
fi
for program in "$plain" "$trace"; do
  [ -x "$program" ] || { echo "check_linux_console: no program at $program (build the musl preset first)"; exit 1; }
  [[ $(file -L "$program") == *"statically linked"* ]] || { echo "check_linux_console: $program is not static"; exit 1; }
done

# The kernel: the package that linux-image-amd64 depends on, by version.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/sequential-search-linux"
mkdir -p "$cache"
package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*-amd64\)$/\1/p' | head -n 1) || true
version=""
[ -z "$package" ] || version=$(apt-cache show "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -n 1) || true
if [ -n "$version" ]; then
  kept="$cache/${package}_$version"
  if [ ! -f "$kept/vmlinuz" ]; then
    echo "check_linux_console: downloading $package $version"
    download=$(mktemp -d "$cache/.download-XXXXXX")
    # apt's own user writes the file, when it may.
    chmod 755 "$cache" && chmod 777 "$download"
    if (cd "$download" && apt-get download "$package=$version") >"$download/apt.log" 2>&1; then
      # Only the kernel's image out of the package (its modules are not used).
      dpkg-deb --fsys-tarfile "$download"/*.deb | tar -x -C "$download" --wildcards './boot/vmlinuz-*'
      mkdir -p "$download/kept"
      mv "$download"/boot/vmlinuz-* "$download/kept/vmlinuz"
      mv -T "$download/kept" "$kept" 2>/dev/null || true
    else
      cat "$download/apt.log"
      echo "check_linux_console: apt-get download $package=$version failed"
    fi
    rm -rf "$download"
  fi
fi
if [ -z "$version" ] || [ ! -f "$kept/vmlinuz" ]; then
  kept=$(find "$cache" -mindepth 2 -maxdepth 2 -name vmlinuz -printf '%h\n' 2>/dev/null | sort -V | tail -n 1)
  [ -n "$kept" ] || { echo "check_linux_console: no current linux-image-amd64 to be had, and none kept in $cache"; exit 1; }
  echo "check_linux_console: no current linux-image-amd64 to be had; the newest kept one"
fi
kernel="$kept/vmlinuz"
echo "check_linux_console: kernel $(basename "$kept")"

# The initramfs: busybox, the programs, a helper on the serial port, and an
# init that starts an interactive shell on tty1.
work="$root/build/linux-console"
rm -rf "$work"
mkdir -p "$work/initramfs/bin" "$work/initramfs/proc" "$work/initramfs/sys" "$work/initramfs/dev"
for mode in "${modes[@]}"; do mkdir -p "$work/$mode"; done
tree="$work/initramfs"
cp "$busybox" "$tree/bin/busybox"
for applet in sh mount stty setsid sleep clear; do ln -s busybox "$tree/bin/$applet"; done
# Without their debugging information: a smaller initramfs boots sooner.
for program in "$plain" "$trace"; do
  strip -o "$tree/bin/$(basename "$program")" "$program" 2>/dev/null || cp "$program" "$tree/bin/"
done
cat >"$tree/init" <<'INIT'
#!/bin/sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
stty -F /dev/ttyS0 raw -echo
/bin/helper </dev/ttyS0 >/dev/ttyS0 2>/dev/null &
export TERM=linux PS1='$ ' PATH=/bin HOME=/
printf '\033[H\033[2J' >/dev/tty1
# A session of its own, in which tty1 becomes the controlling terminal;
# not started with "&", which would leave it and its programs ignoring
# SIGINT and SIGQUIT (Ctrl+C).
while :; do setsid sh -c 'exec sh -i <>/dev/tty1 >&0 2>&0'; done
INIT
cat >"$tree/bin/helper" <<'HELPER'
#!/bin/sh
# Answers the checker outside, a line for each question on the serial port:
#   rchar NAME            the bytes that the process NAME has read so far
#   waiting NAME BYTES    "waiting NAME" once NAME has read that many bytes
#                         and sleeps in read, poll, select, pselect6 or ppoll
# It says "hello" first: what reaches the port before it is open is lost.
# A process may end between any two looks at it: each look at /proc is
# allowed to fail (its message goes before the file is opened, to nowhere).
find_process() { # by its name; a forked child keeps its parent's name till it runs its program
  for dir in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$dir/comm" || continue
    [ "$comm" = "$1" ] && pid=${dir#/proc/} && return 0
  done
  return 1
}
bytes_read() {
  while read -r key value; do [ "$key" = rchar: ] && echo "$value" && return 0; done 2>/dev/null <"/proc/$pid/io"
  return 1
}
waiting() {
  find_process "$1" || return 1
  read -r call _ 2>/dev/null <"/proc/$pid/syscall" || return 1
  count=$(bytes_read) || return 1
  [ "$count" -ge "$2" ] || return 1
  case $call in 0 | 7 | 23 | 270 | 271) return 0 ;; esac
  return 1
}
echo hello
while read -r question name bytes; do
  case $question in
    rchar) if find_process "$name" && bytes_read; then :; else echo none; fi ;;
    waiting)
      until waiting "$name" "$bytes"; do sleep 0.05; done
      echo "waiting $name" ;;
    *) echo "unknown question $question" ;;
  esac
done
HELPER
chmod +x "$tree/init" "$tree/bin/helper"
(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet | gzip -1 >"$work/initramfs.gz")

echo "== the Linux console under qemu-system-x86_64: ${modes[*]}"
declare -A driver=()
stop_drivers() { # those still running, by their ids (each one's QEMU ends with it)
  local pid
  for pid in "${driver[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_drivers EXIT
for mode in "${modes[@]}"; do
  "$python" tools/linux_console.py "$mode" "$kernel" "$work/initramfs.gz" "$work/$mode" >"$work/$mode/checks.log" 2>&1 &
  driver[$mode]=$!
done
failed=0
for mode in "${modes[@]}"; do
  wait "${driver[$mode]}" || failed=1
done
for mode in "${modes[@]}"; do
  cat "$work/$mode/checks.log"
  if grep -q "FAILED\|stopped:" "$work/$mode/checks.log" && [ -s "$work/$mode/qemu.log" ]; then
    echo "qemu ($mode) said:"
    tail -n 20 "$work/$mode/qemu.log"
  fi
done
if [ "$failed" != 0 ]; then
  echo "linux console: FAILED (the pictures are in $work/MODE)"
  exit 1
fi
echo "linux console: every check holds on ${modes[*]}"
