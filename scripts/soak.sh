#!/usr/bin/env bash
# A soak: both programs run for MINUTES against loopback servers that come and
# go (scripts/soak-peers.py: FTP uploads cut midway, a POP3 mailbox that is
# down or hung half the time, 1,000 Hollerix targets of which a different
# half answers each minute).
#
#   scripts/soak.sh MINUTES
#
# Each minute it samples, for Kestrix (headless) and Hollerix (offscreen),
# the resident memory, the open descriptors, the threads and the CPU used in
# that minute, and at the end prints the trend per hour. It fails (status 1)
# when, after the first SETTLE minutes, any of them grows beyond its bound:
#
#   RSS          the last third's median above the settled median + 8 MiB
#   descriptors  any sample above the settled maximum + 4
#   threads      any sample above the settled maximum + 4
#   CPU          the last third's mean above the settled mean + 10 % of a core
#   logs         Kestrix.LOG above its LogSizeLimit (32 KiB here), the
#                Hollerix log above HOLLERIX_LOG_SIZE_LIMIT (256 KiB here)
#
# It sends nothing beyond 127.0.0.1, and the clock is never set (NTPactive off).
# BUILD_DIR as for scripts/build.sh; the programs are copied, so a rebuild
# during the soak does not touch them. SOAK_DIR keeps the files (default: a
# fresh directory under /tmp, kept for a look afterwards).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
minutes="${1:?minutes}"
build="${BUILD_DIR:-$here/build}"
settle=$(( minutes >= 30 ? 5 : 2 ))
work="${SOAK_DIR:-$(mktemp -d /tmp/kestrix-soak.XXXXXX)}"
mkdir -p "$work/kestrix" "$work/hollerix" "$work/bin"
chmod 700 "$work"
for bin in "$build/kestrix/kestrix-nox" "$build/hollerix/hollerix"; do
    [ -x "$bin" ] || { echo "soak: $bin missing; run scripts/build.sh"; exit 2; }
    cp "$bin" "$work/bin/"
done
# Hollerix loads its window from beside its binary.
cp "$build/hollerix/hollerix-window.so" "$work/bin/"

# Every port below the range the system gives connections their own ends
# from, so that none of those can take a server's port while it is down.
ephemeral_low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
free_port() { # a free port in [low, high)
    /usr/bin/python3 - "$1" "$2" <<'PY'
import random, socket, sys
low, high = int(sys.argv[1]), int(sys.argv[2])
while True:
    p = random.randrange(low, high)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()
PY
}
span=$(( ephemeral_low > 20000 ? 10000 : ephemeral_low / 2 ))
base=$(( ephemeral_low - span ))
ftp_port=$(free_port "$base" $(( base + 1000 )))
pop_port=$(free_port $(( base + 1000 )) $(( base + 2000 )))
target_base=$(( base + 2000 + RANDOM % (span - 2200) ))
targets=100 # ports; each is the target of ten list entries
# Small log limits, so that an hour moves each log aside a few times.
kestrix_log_kib=32
hollerix_log_kib=256

# Kestrix: one link and one mailbox on the flapping servers, everything logged.
{
    printf '[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\nLOGTime=False;\r\n'
    printf 'DialOnDemand=True;\r\nNTPactive=False;\r\nAutoSyncStartup=False;\r\nAutoSyncOnline=False;\r\n'
    printf 'LogSizeLimit=%s;\r\n' "$kestrix_log_kib"
    printf 'AutoONline=True;\r\nAutoOFFline=False;\r\nMailCheckStartup=True;\r\nLogonTimeout=20;\r\nMailCheckInterval=1;\r\n'
    printf 'Active1=True;\r\nRemoteHost1=127.0.0.1:%s;\r\nLogin1=soak;\r\nTemplate1=t.htm;\r\n' "$ftp_port"
    printf 'LocalFile1=page.htm;\r\nRemoteFile1=index.htm;\r\nRetryImmediate1=True;\r\nRetryCount1=1;\r\n'
    printf 'POPActive1=True;\r\nPOPServer1=127.0.0.1:%s;\r\nPOPLogin1=soak;\r\n' "$pop_port"
} > "$work/kestrix/Kestrix.INI"

# The IMAP mailbox: dovecot on its own high port (it needs root to run as
# its users and to hand the maildir to them).
imap_home=""
scramble_key=soak-scramble-key
imap_peers=""
if [ "$(id -u)" -eq 0 ] && [ -x /usr/lib/dovecot/imap ]; then
    # Apart from the private soak directory: dovecot's users must reach it.
    imap_peers=$(mktemp -d /tmp/kestrix-soak-imap.XXXXXX)
    chmod 755 "$imap_peers"
    /usr/bin/python3 "$here/kestrix/tests/net/peers/peers.py" start dovecot-imap "$imap_peers"
    read -r imap_port imap_password imap_home < <(/usr/bin/python3 -c '
import json, sys
i = json.load(open(sys.argv[1]))
print(i["port"], i["password"], i["home"])' "$imap_peers/dovecot-imap/info.json")
    scrambled=$(/usr/bin/python3 -c '
import sys
t, k = sys.argv[1].encode(), sys.argv[2].encode()
print(bytes(c ^ k[i % len(k)] for i, c in enumerate(t)).hex().upper())' "$imap_password" "$scramble_key")
    printf 'POPActive2=True;\r\nPOPServer2=imap://127.0.0.1:%s/INBOX;\r\nPOPLogin2=watcher;\r\nPOPPassword2=%s;\r\n' \
        "$imap_port" "$scrambled" >> "$work/kestrix/Kestrix.INI"
fi
/usr/bin/python3 - "$work/kestrix/t.htm" <<'EOF'
import sys
line = b"<p>NOT.ON.LINE.NOW at <$DateTime> HTTP Server NOT available</p>\r\n"
open(sys.argv[1], "wb").write(line * 4000)  # about 270 KB: an upload is cut midway
EOF

# Hollerix: 1,000 connect targets, checked every minute from the start,
# every result logged, no pop-up, sound or command.
/usr/bin/python3 - "$work/hollerix/soak.hxl" "$work/hollerix/checks.log" "$target_base" "$targets" <<'EOF'
import struct, sys
path, log, base, ports = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), int(sys.argv[4])
def s(b):
    return bytes([len(b)]) + b if len(b) < 255 else b"\xff" + struct.pack("<H", len(b)) + b
out = b"\xff\xff\x00\x00\x09\x00CItemList"
out += struct.pack("<i", 0) + s(b"") + s(b"") + struct.pack("<iii", 1, 1, 2) + s(log)
out += struct.pack("<H", 1000)
for i in range(1000):
    out += (b"\xff\xff\x00\x00\x05\x00CItem" if i == 0 else b"\x03\x80")
    out += struct.pack("<ii", 0, 1) + s(b"127.0.0.1") + struct.pack("<i", base + i % ports)
open(path, "wb").write(out)
EOF

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "$imap_peers" ]; then
        /usr/bin/python3 "$here/kestrix/tests/net/peers/peers.py" stop dovecot-imap "$imap_peers" || true
        rmdir "$imap_peers" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

/usr/bin/python3 "$here/scripts/soak-peers.py" "$work" "$ftp_port" "$pop_port" "$target_base" "$targets" \
    2>"$work/peers.err" &
ppid=$!
pids+=($ppid)
sleep 1

env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" KESTRIX_SCRAMBLE_KEY="$scramble_key" \
    sh -c 'cd "$1" && exec "$2"' sh "$work/kestrix" "$work/bin/kestrix-nox" >"$work/kestrix.out" 2>"$work/kestrix.err" &
kpid=$!
pids+=($kpid)
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" HOLLERIX_LOG_SIZE_LIMIT=$hollerix_log_kib \
    "$work/bin/hollerix" "$work/hollerix/soak.hxl" >"$work/hollerix.out" 2>"$work/hollerix.err" &
hpid=$!
pids+=($hpid)

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
sample() { # pid -> "rss_kib fds threads"
    local rss threads fds
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$1/status")
    fds=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 | wc -l)
    echo "$rss $fds $threads"
}

samples="$work/samples.tsv"
printf 'minute\tprogram\trss_kib\tfds\tthreads\tcpu_pct\n' > "$samples"
echo "soak: $minutes min in $work (Kestrix $kpid, Hollerix $hpid; FTP $ftp_port, POP3 $pop_port)"
printf '%6s  %-8s %9s %5s %7s %6s\n' minute program rss_kib fds threads cpu%
declare -A last_cpu
for p in $kpid $hpid; do last_cpu[$p]=$(cpu_ticks "$p"); done
start=$(date +%s)
imap_delivered=0
for (( m = 1; m <= minutes; m++ )); do
    while (( $(date +%s) < start + m * 60 )); do sleep 1; done
    if [ -n "$imap_home" ]; then
        # A message into the watched maildir, as a delivery agent puts it.
        name="$(date +%s).soak$m.localhost"
        printf 'From: soak@example.org\r\nSubject: soak minute %d\r\n\r\nBody.\r\n' "$m" \
            > "$imap_home/watcher/Maildir/tmp/$name"
        chown nobody:nogroup "$imap_home/watcher/Maildir/tmp/$name"
        mv "$imap_home/watcher/Maildir/tmp/$name" "$imap_home/watcher/Maildir/new/$name"
        imap_delivered=$(( imap_delivered + 1 ))
    fi
    for p in $kpid $hpid $ppid; do
        if [ ! -d "/proc/$p" ]; then
            echo "soak: FAIL: process $p ended at minute $m (servers: $ppid; see $work/peers.err)"; exit 1
        fi
    done
    for p in $kpid $hpid; do
        name=kestrix; [ "$p" = "$hpid" ] && name=hollerix
        now=$(cpu_ticks "$p")
        cpu=$(awk -v a="${last_cpu[$p]}" -v b="$now" -v t="$ticks" 'BEGIN {printf "%.1f", (b - a) * 100 / t / 60}')
        last_cpu[$p]=$now
        read -r rss fds threads < <(sample "$p")
        printf '%d\t%s\t%s\t%s\t%s\t%s\n' "$m" "$name" "$rss" "$fds" "$threads" "$cpu" >> "$samples"
        printf '%6d  %-8s %9s %5s %7s %6s\n' "$m" "$name" "$rss" "$fds" "$threads" "$cpu"
    done
done

echo
echo "events: $(grep -c 'upload cut' "$work/peers.log" || true) uploads cut, $(grep -c 'ftp down\|pop down' "$work/peers.log" || true) servers down," \
     "$(grep -c ' up' "$work/peers.log" || true) up again; Kestrix.LOG $(stat -c %s "$work/kestrix/Kestrix.LOG" 2>/dev/null || echo 0) bytes"
if [ -n "$imap_home" ]; then
    # Every message but the last minute's should have been announced.
    echo "imap: $imap_delivered delivered, $(grep -c '^.*: Mail ' "$work/kestrix/Kestrix.LOG" 2>/dev/null || true) mail lines in the log"
fi
log_ok=1
for f in "kestrix/Kestrix.LOG $kestrix_log_kib" "hollerix/checks.log $hollerix_log_kib"; do
    set -- $f
    size=$(stat -c %s "$work/$1" 2>/dev/null || echo 0)
    older=$(stat -c %s "$work/$1.1" 2>/dev/null || echo none)
    ok=ok; (( size <= $2 * 1024 )) || { ok=FAIL; log_ok=0; }
    echo "log $1: $size bytes (limit $(( $2 * 1024 ))), $1.1: $older  $ok"
done
(( log_ok )) || echo "soak: FAIL: a log beyond its limit"
/usr/bin/python3 - "$samples" "$settle" <<'EOF'
import csv, statistics, sys
path, settle = sys.argv[1], int(sys.argv[2])
rows = list(csv.DictReader(open(path), delimiter="\t"))
failed = False
print(f"trend per hour (least squares over minutes {settle + 1}..end) and bounds:")
for program in ("kestrix", "hollerix"):
    r = [x for x in rows if x["program"] == program]
    base = [x for x in r if int(x["minute"]) <= settle] or r[:1]
    rest = [x for x in r if int(x["minute"]) > settle] or r
    tail = rest[-max(1, len(rest) // 3):]
    def col(rows, key):
        return [float(x[key]) for x in rows]
    def slope(key):
        xs, ys = col(rest, "minute"), col(rest, key)
        if len(xs) < 2:
            return 0.0
        mx, my = statistics.mean(xs), statistics.mean(ys)
        den = sum((x - mx) ** 2 for x in xs) or 1
        return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den * 60
    checks = [
        ("rss_kib", statistics.median(col(tail, "rss_kib")), statistics.median(col(base, "rss_kib")) + 8192, "median"),
        ("fds", max(col(rest, "fds")), max(col(base, "fds")) + 4, "max"),
        ("threads", max(col(rest, "threads")), max(col(base, "threads")) + 4, "max"),
        ("cpu_pct", statistics.mean(col(tail, "cpu_pct")), statistics.mean(col(base, "cpu_pct")) + 10, "mean"),
    ]
    for key, value, bound, how in checks:
        ok = value <= bound
        failed |= not ok
        print(f"  {program:8} {key:8} first {col(r, key)[0]:>9.1f}  last {col(r, key)[-1]:>9.1f}  "
              f"{slope(key):>+9.1f}/h  {how} {value:.1f} <= {bound:.1f}  {'ok' if ok else 'FAIL'}")
print("soak: FAIL" if failed else "soak: PASS")
sys.exit(1 if failed else 0)
EOF
(( log_ok ))
