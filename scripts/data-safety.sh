#!/usr/bin/env bash
# Data safety under faults:
#
# - kill loop: ROUNDS times (default 100) each, Kestrix (kestrix-nox) is
#   killed at a chosen point of the save it makes at its exit, and Hollerix's
#   Save List (hollerix_save_list: the program's ListFile::SaveList without
#   the window) at a chosen point of its save. The point is the K-th call of
#   one of the system calls a save makes (openat, write, fsync, rename,
#   renameat2, fchmod, close, unlink), with K drawn from how many a whole save
#   makes (for Hollerix, the save alone: the helper stops before it and
#   strace attaches then); strace delivers SIGKILL there. Only a round whose
#   process died of that SIGKILL counts as a kill, and ROUNDS kills must be
#   made. Afterwards Kestrix.INI and the list file must each be the old file
#   or the new one, whole.
# - full and read-only: each program saves on a full 64 KiB tmpfs and on a
#   read-only one (a mount namespace of its own; needs root, else skipped):
#   the save fails, the old file stays whole, and the user is told why.
#
#   scripts/data-safety.sh [ROUNDS]
#
# Prints one line per part and "files neither old nor new: N"; exits 1 when
# N > 0 or a part failed. BUILD_DIR as for scripts/build.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds="${1:-100}"
build="${BUILD_DIR:-$here/build}"
kestrix="$build/kestrix/kestrix-nox"
saver="$build/hollerix/tests/safety/hollerix_save_list"
for bin in "$kestrix" "$saver"; do
    [ -x "$bin" ] || { echo "data-safety: $bin missing; run scripts/build.sh"; exit 2; }
done
command -v strace >/dev/null || { echo "data-safety: strace missing"; exit 77; }
work=$(mktemp -d /tmp/data-safety.XXXXXX)
trap 'rm -rf "$work"' EXIT
calls=openat,write,fsync,fdatasync,rename,renameat,renameat2,fchmod,close,unlink,unlinkat
failed=0
neither=0

# --- Kestrix ---------------------------------------------------------------
# The old file: keys out of order, one the program does not know, CR LF and
# LF mixed. The new one is what the program writes at its exit.
old_ini="$work/old.INI"
printf '[Kestrix]\r\nLOGConnection=True;\r\nUnknownKey=1;\nLOGReset=True;\r\nPOPActive1=True;\r\nPOPServer1=127.0.0.1:1;\r\n' > "$old_ini"

kestrix_start() { # dir -> pid of a Kestrix that has started
    local dir=$1
    (cd "$dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir" "$kestrix" >"$dir/out" 2>"$dir/err") &
    local pid=$!
    for _ in $(seq 100); do
        grep -q "status: " "$dir/out" 2>/dev/null && break
        sleep 0.05
    done
    echo "$pid"
}

kdir="$work/k"
mkdir -p "$kdir"
chmod 700 "$kdir"
cp "$old_ini" "$kdir/Kestrix.INI"
pid=$(kestrix_start "$kdir")
strace -f -qq -o "$work/k.trace" -e trace=$calls -p "$pid" & spid=$!
sleep 0.3
kill -TERM "$pid"
wait "$pid" || true
wait "$spid" 2>/dev/null || true
new_ini="$work/new.INI"
cp "$kdir/Kestrix.INI" "$new_ini"
if cmp -s "$old_ini" "$new_ini"; then echo "data-safety: the new Kestrix.INI equals the old one"; exit 1; fi

# How many calls of each kind the exit and its save make.
declare -A kcount
for c in ${calls//,/ }; do kcount[$c]=$(grep -c "^[0-9]* *$c(" "$work/k.trace" || true); done

k_old=0 k_new=0 k_neither=0 k_kills=0 k_tries=0
while (( k_kills < rounds && k_tries < 3 * rounds )); do
    k_tries=$((k_tries + 1))
    i=$k_tries
    rm -rf "$kdir"; mkdir -p "$kdir"; chmod 700 "$kdir"
    cp "$old_ini" "$kdir/Kestrix.INI"
    while :; do
        c=$(shuf -n1 -e ${calls//,/ })
        (( ${kcount[$c]:-0} > 0 )) && break
    done
    k=$(shuf -i 1-"${kcount[$c]}" -n1)
    pid=$(kestrix_start "$kdir")
    strace -f -qq -o "$work/k-round.trace" -e trace="$c" -e inject="$c":signal=SIGKILL:when="$k" -p "$pid" & spid=$!
    sleep 0.3
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    # Still running: the kill point was never reached, and this round is none.
    rescued=0
    kill -0 "$pid" 2>/dev/null && { rescued=1; kill -KILL "$pid" 2>/dev/null || true; }
    wait "$pid" 2>/dev/null || true
    kill "$spid" 2>/dev/null || true
    wait "$spid" 2>/dev/null || true
    # Kestrix is no child of this shell (kestrix_start runs in a subshell):
    # the tracer tells how it ended.
    (( ! rescued )) && grep -q "+++ killed by SIGKILL +++" "$work/k-round.trace" || continue
    k_kills=$((k_kills + 1))
    if cmp -s "$kdir/Kestrix.INI" "$old_ini"; then
        k_old=$((k_old + 1))
    elif cmp -s "$kdir/Kestrix.INI" "$new_ini"; then
        k_new=$((k_new + 1))
    else
        k_neither=$((k_neither + 1))
        cp "$kdir/Kestrix.INI" "$here/data-safety-kestrix-$i.INI" 2>/dev/null || true
        echo "data-safety: Kestrix.INI neither old nor new after a kill at $c #$k (kept as data-safety-kestrix-$i.INI)"
    fi
done
if (( k_kills < rounds )); then
    echo "data-safety: only $k_kills of $rounds Kestrix rounds ended by the SIGKILL, in $k_tries tries"
    failed=1
fi
echo "kill loop, Kestrix exit save: $k_kills kills in $k_tries rounds: $k_old old, $k_new new, $k_neither neither"
neither=$((neither + k_neither))

# --- Hollerix --------------------------------------------------------------
/usr/bin/python3 - "$work/old.hxl" "$work/new.hxl" <<'EOF'
import struct, sys
def s(b):
    return bytes([len(b)]) + b if len(b) < 255 else b"\xff" + struct.pack("<H", len(b)) + b
def listfile(n, log):
    out = b"\xff\xff\x00\x00\x09\x00CItemList" + struct.pack("<i", 1) + s(b"") + s(b"")
    out += struct.pack("<iii", 5, 0, 1) + s(log) + struct.pack("<H", n)
    for i in range(n):
        out += (b"\xff\xff\x00\x00\x05\x00CItem" if i == 0 else b"\x03\x80")
        out += struct.pack("<ii", 0, 1) + s(b"host-%d.example" % i) + struct.pack("<i", 1000 + i)
    return out
open(sys.argv[1], "wb").write(listfile(3, b"old.log"))
open(sys.argv[2], "wb").write(listfile(2000, b"new.log"))  # about 50 KB: a save of many writes
EOF
hdir="$work/h"
# Runs the saver stopped before its save, with strace (its further arguments)
# attached there; returns the saver's exit status.
save_traced() {
    HOLLERIX_SAVE_PAUSE=1 "$saver" "$work/new.hxl" "$hdir/list.hxl" 2>/dev/null & local pid=$!
    for _ in $(seq 400); do
        [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" = T ] && break
        sleep 0.01
    done
    strace -qq "$@" -p "$pid" 2>/dev/null & local spid=$!
    for _ in $(seq 400); do
        [ "$(awk '/^TracerPid:/ {print $2}' /proc/$pid/status 2>/dev/null)" != 0 ] && break
        sleep 0.01
    done
    kill -CONT "$pid"
    local status=0
    wait "$pid" || status=$?
    wait "$spid" 2>/dev/null || true
    return "$status"
}
mkdir -p "$hdir"
cp "$work/old.hxl" "$hdir/list.hxl"
save_traced -f -o "$work/h.trace" -e trace=$calls || true
cmp -s "$hdir/list.hxl" "$work/new.hxl" || { echo "data-safety: Save List did not write the new list"; exit 1; }
declare -A hcount
for c in ${calls//,/ }; do hcount[$c]=$(grep -c "^[0-9]* *$c(" "$work/h.trace" || true); done
h_old=0 h_new=0 h_neither=0 h_kills=0 h_tries=0
while (( h_kills < rounds && h_tries < 3 * rounds )); do
    h_tries=$((h_tries + 1))
    i=$h_tries
    rm -rf "$hdir"; mkdir -p "$hdir"
    cp "$work/old.hxl" "$hdir/list.hxl"
    while :; do
        c=$(shuf -n1 -e ${calls//,/ })
        (( ${hcount[$c]:-0} > 0 )) && break
    done
    k=$(shuf -i 1-"${hcount[$c]}" -n1)
    status=0
    save_traced -f -o /dev/null -e trace="$c" -e inject="$c":signal=SIGKILL:when="$k" || status=$?
    (( status == 128 + 9 )) || continue
    h_kills=$((h_kills + 1))
    if cmp -s "$hdir/list.hxl" "$work/old.hxl"; then
        h_old=$((h_old + 1))
    elif cmp -s "$hdir/list.hxl" "$work/new.hxl"; then
        h_new=$((h_new + 1))
    else
        h_neither=$((h_neither + 1))
        cp "$hdir/list.hxl" "$here/data-safety-hollerix-$i.hxl" 2>/dev/null || true
        echo "data-safety: list file neither old nor new after a kill at $c #$k"
    fi
done
if (( h_kills < rounds )); then
    echo "data-safety: only $h_kills of $rounds Hollerix rounds ended by the SIGKILL, in $h_tries tries"
    failed=1
fi
echo "kill loop, Hollerix Save List: $h_kills kills in $h_tries rounds: $h_old old, $h_new new, $h_neither neither"
neither=$((neither + h_neither))

# --- full and read-only file systems -----------------------------------------
if [ "$(id -u)" != 0 ]; then
    echo "full and read-only saves: skipped (needs root for a mount namespace)"
else
    export kestrix saver old_ini work
    if ! unshare -m bash -euo pipefail -c '
        check() { # name condition...
            local name=$1; shift
            if "$@"; then echo "  $name: ok"; else echo "  $name: FAIL"; exit 1; fi
        }
        for kind in full read-only; do
            mnt="$work/mnt-$kind"; mkdir -p "$mnt"
            mount -t tmpfs -o size=64k,mode=0700 tmpfs "$mnt"
            cp "$old_ini" "$mnt/Kestrix.INI"
            cp "$work/old.hxl" "$mnt/list.hxl"
            if [ "$kind" = full ]; then
                dd if=/dev/zero of="$mnt/filler" bs=4k 2>/dev/null || true
                want="No space left on device"
            else
                mount -o remount,ro "$mnt"
                want="Read-only file system"
            fi
            # Kestrix: the exit save fails, the status says so, the reason is told.
            (cd "$mnt" && exec env -u DISPLAY XDG_RUNTIME_DIR="$work" "$kestrix" >"$work/out-$kind" 2>"$work/err-$kind") &
            pid=$!
            for _ in $(seq 100); do grep -q "status: " "$work/out-$kind" && break; sleep 0.05; done
            kill -TERM $pid
            rc=0; wait $pid || rc=$?
            check "Kestrix on a $kind file system: exit status 1" test $rc = 1
            check "Kestrix on a $kind file system: told \"$want\"" grep -q "Kestrix.INI not saved: $want" "$work/err-$kind"
            check "Kestrix on a $kind file system: the old Kestrix.INI whole" cmp -s "$mnt/Kestrix.INI" "$old_ini"
            # Hollerix: Save List fails, the message says why, the old list stays.
            rc=0; "$saver" "$work/new.hxl" "$mnt/list.hxl" 2>"$work/herr-$kind" || rc=$?
            check "Hollerix Save List on a $kind file system: refused" test $rc = 1
            check "Hollerix Save List on a $kind file system: the user told" grep -q "^message: " "$work/herr-$kind"
            check "Hollerix Save List on a $kind file system: the old list whole" cmp -s "$mnt/list.hxl" "$work/old.hxl"
            sed "s/^/    Hollerix said: /" "$work/herr-$kind"
            grep "Kestrix.INI" "$work/err-$kind" | sed "s/^/    Kestrix said: /"
            umount "$mnt"
        done'; then
        failed=1
    fi
fi

echo "files neither old nor new: $neither"
if (( neither > 0 || failed )); then
    echo "data-safety: FAIL"; exit 1
fi
echo "data-safety: PASS"
