#!/usr/bin/env bash
# What an idle IMAP mailbox costs Kestrix between the server's messages:
# kestrix-nox runs twice for MINUTES each against dovecot on a loopback high
# port (the test fixture's, kestrix/tests/net/peers/peers.py), once with an
# IMAP mailbox that waits in IDLE and once without it, everything else alike
# and no timed check. The voluntary context switches of all its threads
# (/proc/PID/task/*/status) over the idle minutes are printed for both; the
# difference is what the idle connection costs. Needs root (dovecot).
#
#   scripts/imap-idle-wakeups.sh [MINUTES]     (default 10)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
minutes="${1:-10}"
build="${BUILD_DIR:-$here/build}"
bin="$build/kestrix/kestrix-nox"
[ -x "$bin" ] || { echo "imap-idle-wakeups: $bin missing; run scripts/build.sh"; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "imap-idle-wakeups: needs root for dovecot"; exit 2; }
work=$(mktemp -d /tmp/kestrix-idle.XXXXXX)
chmod 755 "$work" # dovecot's users must reach its files
peers="$here/kestrix/tests/net/peers/peers.py"
kpid=""
cleanup() {
    [ -n "$kpid" ] && kill "$kpid" 2>/dev/null && wait "$kpid" 2>/dev/null || true
    /usr/bin/python3 "$peers" stop dovecot-imap "$work/peers" >/dev/null 2>&1 || true
}
trap 'cleanup; rm -rf "$work"' EXIT
/usr/bin/python3 "$peers" start dovecot-imap "$work/peers"
read -r port password < <(/usr/bin/python3 -c '
import json, sys
i = json.load(open(sys.argv[1])); print(i["port"], i["password"])' "$work/peers/dovecot-imap/info.json")
key=idle-scramble-key
scrambled=$(/usr/bin/python3 -c '
import sys
t, k = sys.argv[1].encode(), sys.argv[2].encode()
print(bytes(c ^ k[i % len(k)] for i, c in enumerate(t)).hex().upper())' "$password" "$key")

switches() { # the voluntary context switches of every thread of $1
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ {n += $2} END {print n}'
}

run() { # active -> switches over the idle minutes
    local dir="$work/kestrix-$1"
    mkdir -p "$dir"
    {
        printf '[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=False;\r\nLOGMail=True;\r\nLOGTime=False;\r\n'
        printf 'DialOnDemand=True;\r\nNTPactive=False;\r\nAutoSyncStartup=False;\r\nAutoSyncOnline=False;\r\n'
        printf 'AutoONline=False;\r\nAutoOFFline=False;\r\nMailCheckStartup=False;\r\nMailCheckInterval=0;\r\n'
        printf 'Active1=True;\r\nRemoteHost1=127.0.0.1:%s;\r\nLogin1=x;\r\n' "$port"
        printf 'POPActive1=%s;\r\nPOPServer1=imap://127.0.0.1:%s/INBOX;\r\nPOPLogin1=idler;\r\nPOPPassword1=%s;\r\n' \
            "$1" "$port" "$scrambled"
    } > "$dir/Kestrix.INI"
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" KESTRIX_SCRAMBLE_KEY="$key" \
        sh -c 'cd "$1" && exec "$2"' sh "$dir" "$bin" >"$dir/out" 2>"$dir/err" &
    kpid=$!
    sleep 20 # start-up, the first probe, the log-on and IDLE
    local before after
    before=$(switches "$kpid")
    sleep $(( minutes * 60 ))
    after=$(switches "$kpid")
    kill "$kpid"; wait "$kpid" 2>/dev/null || true; kpid=""
    echo $(( after - before ))
}

with=$(run True)
without=$(run False)
echo "voluntary context switches over $minutes idle minutes: with an IMAP mailbox in IDLE $with, without $without," \
     "difference $(( with - without ))"
# An idle connection that ended and was opened again says so in the log.
echo "idle connection ends logged: $(grep -c 'IMAP IDLE\[' "$work/kestrix-True/Kestrix.LOG" || true)"
