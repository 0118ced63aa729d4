#!/usr/bin/env bash
# Installs the Debian packages (kestrix, kestrix-nox, hollerix) on a clean Debian 12 (a minimal one made with
# debootstrap in a throw-away directory) with apt, as a user would, with the
# tools a desktop has: the man pages, the desktop and MIME databases. Then:
# the package installed with its dependencies only, kestrix --help and
# hollerix --help print their usage with no display, man kestrix shows the
# page, the desktop entries validate and are in the desktop's database, and
# both programs start (kestrix-nox headless; the windows on Qt's offscreen
# platform), from their desktop entries' command lines.
#
#   clean_install.sh DIRECTORY_WITH_THE_PACKAGES
#
# Needs root and the Debian mirror; exits 77 (skipped) without them, and
# when the mirror cannot be reached. Everything it mounts is in a mount
# namespace of its own; the directory goes at the end.
set -uo pipefail
dir=$(readlink -f "$1")
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
command -v unshare >/dev/null || skip "unshare is not installed"
ls "$dir"/kestrix_*.deb "$dir"/kestrix-nox_*.deb "$dir"/hollerix_*.deb >/dev/null 2>&1 \
    || { echo "FAIL: not the three packages in $1"; exit 1; }

mirror=http://deb.debian.org/debian
work=$(mktemp -d /tmp/kh-clean-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
root=$work/root

echo "debootstrap bookworm (minbase) into $root"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -5 "$work/debootstrap.log"
    skip "debootstrap could not make the system (is the mirror reachable?)"
fi
cp "$dir"/*.deb "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# No daemon starts inside (invoke-rc.d honours this).
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

cat >"$root/tmp/inside.sh" <<'INSIDE'
#!/bin/bash
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
cd /
fail=0
failed() { echo "FAIL: $*"; fail=1; }
debs=(/tmp/*.deb)
apt-get update -q >/tmp/apt-update.log 2>&1 || { cat /tmp/apt-update.log; exit 77; }
# What a desktop has: man, the desktop entries' and MIME types' databases.
desktop_tools="man-db desktop-file-utils shared-mime-info xdg-utils"
apt-get install -y -q --no-install-recommends --download-only $desktop_tools "${debs[@]}" >/tmp/apt-download.log 2>&1 \
    || { tail -5 /tmp/apt-download.log; exit 77; }
apt-get install -y -q --no-install-recommends --no-download $desktop_tools >/tmp/apt-tools.log 2>&1 \
    || { cat /tmp/apt-tools.log; failed "installing the desktop tools"; exit 1; }
# The packages with their dependencies only: what they Depend on is enough.
# (Everything is in apt's cache by now; apt takes no --no-download with a
# .deb named on its command line.)
if ! apt-get install -y -q --no-install-recommends "${debs[@]}" >/tmp/apt-install.log 2>&1; then
    cat /tmp/apt-install.log; failed "apt-get install of the packages"; exit 1
fi
grep -E '^(Setting up|Unpacking) (kestrix|kestrix-nox|hollerix) ' /tmp/apt-install.log
dpkg-query -W -f='${Package} ${Status} ${Version}\n' kestrix kestrix-nox hollerix

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME=/root
for program in kestrix hollerix; do
    out=$($program --help 2>&1); code=$?
    [ $code = 0 ] || failed "$program --help exited $code: $out"
    case "$out" in "Usage: $program"*) ;; *) failed "$program --help: $out" ;; esac
    echo "$program --help: $(echo "$out" | head -1)"
done
page=$(MANWIDTH=80 man -P cat kestrix 2>&1)
case "$page" in "KESTRIX(1)"*) echo "man kestrix: $(echo "$page" | sed -n 4p | sed 's/^ *//')" ;;
    *) failed "man kestrix: $page" ;; esac
man -w hollerix >/dev/null || failed "man hollerix"

for entry in org.kestrix.Kestrix org.kestrix.Hollerix; do
    desktop-file-validate "/usr/share/applications/$entry.desktop" || failed "desktop-file-validate $entry"
done
# The menus read the installed entries; the triggers filled the databases.
grep -q 'application/x-hollerix-list=org.kestrix.Hollerix.desktop' /usr/share/applications/mimeinfo.cache \
    || failed "the desktop database lacks Hollerix's list type"
grep -q '^50:application/x-hollerix-list:\*\.hxl$' /usr/share/mime/globs2 || failed "the MIME database lacks .hxl"
[ "$(xdg-mime query default application/x-hollerix-list)" = org.kestrix.Hollerix.desktop ] \
    || failed "Hollerix does not open .hxl files"

# Both programs start, from their desktop entries' command lines.
exec_line() { sed -n 's/^Exec=//p' "/usr/share/applications/$1.desktop" | sed 's/ %[fFuU]//'; }
kestrix_exec=$(exec_line org.kestrix.Kestrix)
hollerix_exec=$(exec_line org.kestrix.Hollerix)
mkdir -p -m 0700 /tmp/xdg-runtime
export XDG_RUNTIME_DIR=/tmp/xdg-runtime
kestrix-nox --config-home >/tmp/nox.out 2>&1 &
nox=$!
QT_QPA_PLATFORM=offscreen $hollerix_exec >/tmp/hollerix.out 2>&1 &
hollerix=$!
for _ in $(seq 100); do grep -q 'status: Offline' /tmp/nox.out && break; sleep 0.1; done
grep -q 'status: Offline' /tmp/nox.out || failed "kestrix-nox did not start: $(cat /tmp/nox.out)"
kill -TERM $nox; wait $nox; code=$?
[ $code = 0 ] || failed "kestrix-nox ended with $code on SIGTERM"
[ -f /root/.config/kestrix/Kestrix.INI ] || failed "kestrix-nox saved nothing in ~/.config/kestrix"
# The window's Kestrix from its entry: the same directory, now free again.
QT_QPA_PLATFORM=offscreen $kestrix_exec >/tmp/kestrix.out 2>&1 &
kestrix=$!
for _ in $(seq 100); do [ -f /root/.config/kestrix/Kestrix.lock ] && break; sleep 0.1; done
[ -f /root/.config/kestrix/Kestrix.lock ] || failed "kestrix did not start: $(cat /tmp/kestrix.out)"
kill -0 $hollerix 2>/dev/null || failed "hollerix did not stay up: $(cat /tmp/hollerix.out)"
grep -q ' /usr/lib/hollerix/modules/hollerix-window\.so$' /proc/$hollerix/maps \
    || failed "hollerix's window is not its module in /usr/lib/hollerix/modules: $(cat /tmp/hollerix.out)"
kill -TERM $kestrix; wait $kestrix; code=$?
[ $code = 0 ] || failed "kestrix ended with $code on SIGTERM: $(cat /tmp/kestrix.out)"
kill -TERM $hollerix; wait $hollerix; code=$?
[ $code = 0 ] || failed "hollerix ended with $code on SIGTERM: $(cat /tmp/hollerix.out)"
echo "started and ended: kestrix-nox, $kestrix_exec, $hollerix_exec"
[ $fail = 0 ] && echo "inside: ok"
exit $fail
INSIDE
chmod 755 "$root/tmp/inside.sh"

unshare -m --propagation private bash -c '
    root=$1
    mount -t proc proc "$root/proc" || exit 1
    chroot "$root" /tmp/inside.sh
' sh "$root"
code=$?
[ $code = 77 ] && skip "the mirror could not be reached from the new system"
[ $code = 0 ] && echo ok
exit $code
