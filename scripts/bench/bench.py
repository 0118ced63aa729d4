#!/usr/bin/python3
"""The measurements of scripts/bench.sh, printed as one table.

    bench.py BUILD_DIR

Every figure stands beside its anchor, measured in the same run: the two
commands run in turns (anchor, measured, anchor, measured, ...), each as a
whole process started and reaped here, and the ratio is the median of the
ratios of the pairs, so that a machine whose speed drifts during the run
still compares like with like. Peak memory is the process's own maximum
resident set (getrusage of the reaped child). A small launcher (measure.c)
runs each command, on one processor of its own, with the servers on
another.

Everything talks to loopback only: a TCP server, two vsftpd instances, sshd,
nginx's WebDAV and named started here on 127.0.0.1, ICMP to 127.0.0.0/8, and silent targets inside a
network namespace made here (an nftables rule drops 127.0.0.90 to
127.0.0.99 in it), deleted again at the end. Needs root, as the tests do.

BENCH_RUNS sets the number of pairs (default 7; the row with silent
targets, 10 s a run, uses at most 3; the rows of 1,000 targets, a few
tens of milliseconds a run, at least 20).
"""

import json
import os
import random
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PEERS_PY = os.path.join(REPO, "kestrix", "tests", "net", "peers", "peers.py")
SSHD_PY = os.path.join(REPO, "kestrix", "tests", "net", "peers", "sshd.py")
RUNS = max(1, int(os.environ.get("BENCH_RUNS", "7")))
ICMP_TIMEOUT_S = 10.0


def log(text):
    print(text, file=sys.stderr, flush=True)


# --- list files ------------------------------------------------------------

def archive_string(b):
    if len(b) < 255:
        return bytes([len(b)]) + b
    return b"\xff" + struct.pack("<H", len(b)) + b


def list_file(targets, log_mode=0, log_file=b""):
    """A Hollerix list file (the MFC archive form) holding targets, each
    (kind, address, port) with kind 0 for ICMP and 1 for a connect. Every
    target after the first refers to the CItem class by its number, 3,
    which stays in the short form however many objects come before it."""
    out = bytearray(b"\xff\xff\x00\x00\x09\x00CItemList")
    out += struct.pack("<i", 1) + archive_string(b"") + archive_string(b"")
    out += struct.pack("<iii", 15, 0, log_mode) + archive_string(log_file)
    out += struct.pack("<H", len(targets)) if len(targets) < 0xFFFF else struct.pack("<HI", 0xFFFF, len(targets))
    for i, (kind, address, port) in enumerate(targets):
        out += b"\xff\xff\x00\x00\x05\x00CItem" if i == 0 else b"\x03\x80"
        out += struct.pack("<ii", 0, kind) + archive_string(address) + struct.pack("<i", port)
    return bytes(out)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


# --- timing ----------------------------------------------------------------

class Run:
    def __init__(self, wall, rss_kb, code):
        self.wall, self.rss_kb, self.code = wall, rss_kb, code


MEASURE = None  # the launcher, compiled at the start
CPU = None  # the processor the measured commands run on


def run_once(cmd, env=None):
    pin = ["-c", str(CPU)] if CPU is not None else []
    p = subprocess.run([MEASURE] + pin + cmd, capture_output=True, env=env, check=True)
    wall, rss_kb, code = p.stdout.split()
    return Run(float(wall), int(rss_kb), int(code))


def output_of(cmd, env=None, timeout=120):
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


class Pair:
    """Commands a (measured) and b (anchor), run in turns."""

    def __init__(self, a, b, runs, env=None, warmup=1, codes=(0,)):
        self.a, self.b = [], []
        for i in range(warmup + runs):
            rb = run_once(b, env)
            ra = run_once(a, env)
            for r, cmd in ((ra, a), (rb, b)):
                if r.code not in codes:
                    raise RuntimeError("exit status %d from %s" % (r.code, " ".join(cmd)))
            if i >= warmup:
                self.a.append(ra)
                self.b.append(rb)

    def wall(self):
        return (statistics.median(r.wall for r in self.a), statistics.median(r.wall for r in self.b),
                statistics.median(ra.wall / rb.wall for ra, rb in zip(self.a, self.b)))

    def rss(self):
        return (statistics.median(r.rss_kb for r in self.a) / 1024, statistics.median(r.rss_kb for r in self.b) / 1024,
                statistics.median(ra.rss_kb / rb.rss_kb for ra, rb in zip(self.a, self.b)))


# --- the table ---------------------------------------------------------------

rows = []


def row(what, figure, anchor, anchor_figure, ratio, goal=None, limit=None, strict=False, unit="s"):
    fmt = (lambda v: "%.3f s" % v) if unit == "s" else (lambda v: "%.1f MB" % v)
    met = ""
    if limit is not None:
        met = "yes" if (ratio < limit if strict else ratio <= limit) else "NO"
    rows.append((what, fmt(figure), anchor, fmt(anchor_figure), "%.2fx" % ratio, goal or "", met))


def print_table():
    head = ("measurement", "figure", "anchor (same run)", "anchor", "ratio", "goal", "met")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


# --- the peers ---------------------------------------------------------------

class Servers:
    def __init__(self, work):
        self.work = work
        self.procs = []
        self.peers = []
        self.namespace = None

    def start(self, cmd):
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p, int(p.stdout.readline())

    def start_quiet(self, cmd):
        """A server that says nothing on its standard output."""
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def peer(self, name):
        root = os.path.join(self.work, "peers")
        script = SSHD_PY if name.startswith("sshd") else PEERS_PY
        subprocess.run(["/usr/bin/python3", script, "start", name, root], check=True)
        self.peers.append(name)
        with open(os.path.join(root, name, "info.json")) as f:
            return json.load(f)

    def make_namespace(self):
        name = "hxbench-%d" % os.getpid()
        subprocess.run(["ip", "netns", "add", name], check=True)
        self.namespace = name
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        rules = ("add table inet hxbench\n"
                 "add chain inet hxbench input { type filter hook input priority 0 ; }\n"
                 "add rule inet hxbench input ip daddr 127.0.0.90-127.0.0.99 drop\n")
        subprocess.run(["ip", "netns", "exec", name, "nft", "-f", "-"], input=rules.encode(), check=True)
        return name

    def stop(self):
        for p in self.procs:
            try:
                p.send_signal(signal.SIGTERM)
                p.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                p.kill()
        for name in self.peers:
            script = SSHD_PY if name.startswith("sshd") else PEERS_PY
            subprocess.run(["/usr/bin/python3", script, "stop", name, os.path.join(self.work, "peers")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.namespace:
            subprocess.run(["ip", "netns", "delete", self.namespace], stderr=subprocess.DEVNULL)


# --- page rendering ----------------------------------------------------------

RENDER_ADDRESS = "203.0.113.7"
# The default markers and what an online run puts in their places, in the
# order of a run; the date stamp is the one the program wrote.
RENDER_MARKERS = [
    ("NOT.ON.LINE.NOW", RENDER_ADDRESS),
    ("HTTP Server NOT available", '<a href="http://%s/">http://%s/</a>' % (RENDER_ADDRESS, RENDER_ADDRESS)),
    ("FTP Server NOT available", '<a href="ftp://%s/">ftp://%s/</a>' % (RENDER_ADDRESS, RENDER_ADDRESS)),
    ("<$DateTime>", None),
]


def page_template(size, seed):
    """An HTML template of about size bytes: the date marker on its first
    line, then rows of words (some with 8-bit bytes, Windows-1252 and
    UTF-8) with the markers spread through them, in any letter case, some
    glued to a word so that they stay."""
    rnd = random.Random(seed)
    words = [b"lorem", b"ipsum", b"dolor", b"sit", b"amet", b"caf\xe9", b"na\xefve", b"\xc3\xa9t\xc3\xa9",
             b"M\xfcller", b"\x93quoted\x94", b"<td>", b"</td>", b"<p>", b"<br>", b"42", b"\xa0"]
    markers = [m.encode() for m, _ in RENDER_MARKERS]
    out = [b"<$DateTime>\n<html><body>\n"]
    length = sum(map(len, out))
    while length < size:
        line = []
        for _ in range(rnd.randint(4, 14)):
            if rnd.random() < 0.05:
                marker = rnd.choice(markers)
                marker = rnd.choice([marker, marker.lower(), marker.upper()])
                if rnd.random() < 0.1:  # continues a word: left alone
                    marker = rnd.choice([b"x" + marker, marker + b"7"])
                line.append(rnd.choice([b"<b>%s</b>" % marker, b"\"%s\"" % marker, marker]))
            else:
                line.append(rnd.choice(words))
        text = b" ".join(line) + rnd.choice([b"\n", b"\r\n"])
        out.append(text)
        length += len(text)
    out.append(b"</body></html>\n")
    return b"".join(out)


def sed_escape(text, replacement=False):
    special = "\\|&" if replacement else "\\|.*[]^$"
    return "".join("\\" + c if c in special else c for c in text)


def sed_render(template, page, stamp):
    """sed making the same substitutions and writing the page (w) itself:
    case ignored, the word markers as whole words."""
    cmd = ["sed", "-n"]
    for marker, replacement in RENDER_MARKERS:
        bound = "\\b" if marker[0].isalnum() else ""
        end = "\\b" if marker[-1].isalnum() else ""
        cmd += ["-e", "s|%s%s%s|%s|gI" % (bound, sed_escape(marker), end,
                                         sed_escape(stamp if replacement is None else replacement, True))]
    return cmd + ["-e", "w " + page, template]


def render_rows(work, render_tool):
    """The render step of a run (template read, markers replaced, page
    written) as a process, beside sed doing the same on the same template.
    Both in the C locale, sed's fastest."""
    env = dict(os.environ, LC_ALL="C")
    for label, size in (("500 KB", 500_000), ("5 MB", 5_000_000)):
        template = write(os.path.join(work, "template-%d.htm" % size), page_template(size, size))
        ours_page = os.path.join(work, "page-ours-%d.htm" % size)
        sed_page = os.path.join(work, "page-sed-%d.htm" % size)
        ours = [render_tool, template, ours_page, RENDER_ADDRESS]
        code, _, err = output_of(ours, env)
        if code != 0:
            raise RuntimeError("bench_render: status %d\n%s" % (code, err))
        with open(ours_page, "rb") as f:
            rendered = f.read()
        stamp = rendered.split(b"\n", 1)[0].decode()
        sed = sed_render(template, sed_page, stamp)
        subprocess.run(sed, env=env, check=True)
        with open(sed_page, "rb") as f:
            if f.read() != rendered:
                raise RuntimeError("sed and bench_render wrote different pages from " + template)
        a, b, r = Pair(ours, sed, RUNS, env=env).wall()
        row("page rendering, %s template (template to page)" % label, a, "sed, the same substitutions", b, r,
            "<= 1x", 1.0)


# --- the measurements --------------------------------------------------------

def check_1k_rows(hollerix, tools, port, work, check_lines):
    """--check of 1,000 targets, where the program's start-up weighs as much
    as its probes, beside the C loops doing the same probes."""
    n = 1000
    log("TCP, 1,000 targets")
    tcp = write(os.path.join(work, "check-tcp1k.hxl"), list_file([(1, b"127.0.0.1", port)] * n))
    tcp_txt = write(os.path.join(work, "check-tcp1k.txt"), ("127.0.0.1 %d\n" % port * n).encode())
    check_lines([hollerix, "--check", tcp], n, 0)
    a, b, r = Pair([hollerix, "--check", tcp], [tools["connect_loop"], tcp_txt], max(RUNS, 20)).wall()
    row("--check 1,000 TCP targets, sequential", a, "C connect loop", b, r, "<= 1.2x", 1.2)

    log("ICMP, 1,000 targets")
    addresses = ["127.0.%d.%d" % (i // 250, i % 250 + 1) for i in range(n)]
    icmp = write(os.path.join(work, "check-icmp1k.hxl"), list_file([(0, a.encode(), 80) for a in addresses]))
    icmp_txt = write(os.path.join(work, "check-icmp1k.txt"), "".join(a + "\n" for a in addresses).encode())
    check_lines([hollerix, "--check", icmp], n, 0)
    a, b, r = Pair([hollerix, "--check", icmp], [tools["icmp_loop"], icmp_txt], max(RUNS, 20)).wall()
    row("--check 1,000 ICMP targets, sequential", a, "C raw-ICMP loop", b, r, "<= 1.2x", 1.2)


def dav_rows(servers, dav_tool, files):
    """WebDAV over HTTPS to nginx's DAV module: the bench driver around the
    component beside curl -T, and the peak memory of a large page."""
    # WebDAV over HTTPS: nginx's DAV module.
    log("WebDAV")
    dav = servers.peer("nginx-dav")
    dav_url = "127.0.0.1:%d/bench/" % dav["tlsPort"]
    ours_dav = lambda f: [dav_tool, "davs://" + dav_url, dav["user"], dav["password"], files[f], "ours-" + f,
                          dav["ca"]]
    curl_dav = lambda f: ["curl", "-sS", "--fail", "--cacert", dav["ca"], "--user", dav["user"] + ":" + dav["password"],
                          "-T", files[f], "https://%scurl-%s" % (dav_url, f)]
    for f in ("1m", "50m"):
        if output_of(ours_dav(f))[0] != 0:
            raise RuntimeError("upload failed: " + " ".join(ours_dav(f)))
        if subprocess.run(["cmp", "-s", os.path.join(dav["root"], "bench", "ours-" + f), files[f]]).returncode != 0:
            raise RuntimeError("the uploaded file differs: ours-" + f)
    a, b, r = Pair(ours_dav("1m"), curl_dav("1m"), RUNS).wall()
    # Ours: OPTIONS (401, then with the credentials), PUT to a temporary
    # name, MOVE over the page; curl: one PUT.
    row("WebDAV log-on + 1 MB upload over HTTPS", a, "curl -T (one PUT)", b, r, "<= 1.1x", 1.1)
    p = Pair(ours_dav("50m"), curl_dav("50m"), RUNS)
    a, b, r = p.wall()
    row("WebDAV log-on + 50 MB upload over HTTPS", a, "curl -T (one PUT)", b, r, "<= 1.1x", 1.1)
    a, b, r = p.rss()
    row("WebDAV 50 MB upload over HTTPS, peak RSS", a, "curl -T", b, r, unit="MB")
    a, b, r = Pair(ours_dav("50m"), ours_dav("1m"), RUNS).rss()
    row("WebDAV 50 MB upload over HTTPS, peak RSS", a, "the same, 1 MB", b, r, "<= 1.5x", 1.5, unit="MB")
def https_1k_row(hollerix, servers, work, server_pin):
    """--check --parallel 64 of 1,000 HTTPS targets over 250 loopback
    addresses (nginx listening on each, a throw-away CA) beside curl fetching
    the same URLs, 64 at a time."""
    sys.path.insert(0, os.path.join(REPO, "hollerix", "tests"))
    import http_peer
    d = os.path.join(work, "https")
    os.makedirs(os.path.join(d, "logs"))
    os.makedirs(os.path.join(d, "html"))
    ca = http_peer.make_certificates(d)
    write(os.path.join(d, "html", "index.html"), b"OK\n")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    addresses = ["127.0.0.%d" % (i + 1) for i in range(250)]
    listens = "".join("    listen %s:%d ssl;\n" % (a, port) for a in addresses)
    conf = ("worker_processes 2;\npid %s/nginx.pid;\nerror_log %s/logs/error.log;\n"
            "events { worker_connections 4096; }\n"
            "http {\n  access_log off;\n"
            "  client_body_temp_path %s/logs; proxy_temp_path %s/logs; fastcgi_temp_path %s/logs;\n"
            "  uwsgi_temp_path %s/logs; scgi_temp_path %s/logs;\n"
            "  server {\n%s    ssl_certificate %s/good.crt;\n    ssl_certificate_key %s/good.key;\n"
            "    root %s/html;\n  }\n}\n") % ((d,) * 7 + (listens, d, d, d))
    write(os.path.join(d, "nginx.conf"), conf.encode())
    servers.start_quiet(server_pin + ["nginx", "-p", d + "/", "-c", os.path.join(d, "nginx.conf"),
                                      "-g", "daemon off;"])
    for _ in range(100):
        try:
            socket.create_connection((addresses[-1], port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    urls = ["https://%s:%d/index.html" % (addresses[i % 250], port) for i in range(1000)]
    text = "".join("http %s ca_file=%s\n" % (u, ca) for u in urls).encode()
    listed = os.path.join(work, "https1k.hxl")
    subprocess.run([hollerix, "--import", "-", listed], input=text, check=True)
    curl_config = write(os.path.join(work, "https1k.curl"),
                        "".join('url = "%s"\noutput = "/dev/null"\n' % u for u in urls).encode())
    code, out, err = output_of([hollerix, "--check", "--parallel", "64", listed])
    if out.count("\tYes\t") != 1000:
        raise RuntimeError("HTTPS targets: %d of 1000 answered\n%s%s" % (out.count("\tYes\t"), out[:500], err))
    log("HTTPS, 1,000 targets, 64 at a time")
    curl = ["curl", "-s", "--parallel", "--parallel-max", "64", "--cacert", ca, "-K", curl_config]
    a, b, r = Pair([hollerix, "--check", "--parallel", "64", listed], curl, max(RUNS, 10)).wall()
    row("--check --parallel 64, 1,000 HTTPS targets on 250 addresses", a, "curl --parallel --parallel-max 64", b, r,
        "<= 1.2x", 1.2)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    hollerix = os.path.join(build, "hollerix", "hollerix")
    window_tool = os.path.join(build, "hollerix", "tests", "bench", "bench_hollerix_window")
    ftp_tool = os.path.join(build, "kestrix", "tests", "net", "bench_ftpupload")
    dav_tool = os.path.join(build, "kestrix", "tests", "net", "bench_davupload")
    render_tool = os.path.join(build, "kestrix", "tests", "bench", "bench_render")
    dns_tool = os.path.join(build, "kestrix", "tests", "net", "bench_dnsupdate")
    if os.geteuid() != 0:
        raise SystemExit("bench.py: needs root (raw ICMP sockets, a network namespace, vsftpd)")

    work = tempfile.mkdtemp(prefix="kestrix-hollerix-bench-")
    os.chmod(work, 0o755)
    servers = Servers(work)
    try:
        tools = {}
        for name in ("measure", "connect_loop", "icmp_loop", "accept_server", "scrape_loop"):
            tools[name] = os.path.join(work, name)
            subprocess.run(["cc", "-O2", "-o", tools[name], os.path.join(HERE, name + ".c")], check=True)
        global MEASURE, CPU
        MEASURE = tools["measure"]
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) >= 2:
            CPU = cpus[-1]
            server_pin = ["taskset", "-c", str(cpus[-2])]
        else:
            server_pin = []
        _, port = servers.start(server_pin + [tools["accept_server"]])

        def check_lines(cmd, yes, no, env=None):
            code, out, err = output_of(cmd, env)
            # A failure's line may carry its reason after the No.
            got = (out.count("\tYes\n"), out.count("\tNo\n") + out.count("\tNo\t"))
            if got != (yes, no):
                raise RuntimeError("%s: %d Yes and %d No, expected %d and %d\n%s"
                                   % (" ".join(cmd), got[0], got[1], yes, no, err))

        # Connect targets, one after another.
        n = 10000
        tcp = write(os.path.join(work, "tcp.hxl"), list_file([(1, b"127.0.0.1", port)] * n))
        tcp_txt = write(os.path.join(work, "tcp.txt"), ("127.0.0.1 %d\n" % port * n).encode())
        log("TCP, sequential")
        check_lines([hollerix, "--check", tcp], n, 0)
        a, b, r = Pair([hollerix, "--check", tcp], [tools["connect_loop"], tcp_txt], RUNS).wall()
        row("--check 10,000 TCP targets, sequential", a, "C connect loop", b, r, "<= 1.5x", 1.5)

        # Echoes over 127.0.0.0/8.
        addresses = ["127.0.%d.%d" % (i // 250, i % 250 + 1) for i in range(n)]
        icmp = write(os.path.join(work, "icmp.hxl"), list_file([(0, a.encode(), 80) for a in addresses]))
        icmp_txt = write(os.path.join(work, "icmp.txt"), "".join(a + "\n" for a in addresses).encode())
        log("ICMP, sequential")
        check_lines([hollerix, "--check", icmp], n, 0)
        a, b, r = Pair([hollerix, "--check", icmp], [tools["icmp_loop"], icmp_txt], RUNS).wall()
        row("--check 10,000 ICMP targets, sequential", a, "C raw-ICMP loop", b, r, "<= 1.5x", 1.5)

        check_1k_rows(hollerix, tools, port, work, check_lines)
        https_1k_row(hollerix, servers, work, server_pin)

        log("ICMP, 64 in flight")
        check_lines([hollerix, "--check", "--parallel", "64", icmp], n, 0)
        fping = ["fping", "-q", "-c1", "-t1000", "-i", "0", "-f", icmp_txt]
        a, b, r = Pair([hollerix, "--check", "--parallel", "64", icmp], fping, RUNS).wall()
        row("--check --parallel 64, 10,000 ICMP targets", a, "fping -q -c1 -t1000 -i 0", b, r, "< 1x (faster)", 1.0,
            strict=True)

        # Silent targets in a namespace of our own.
        log("silent targets, 64 in flight (about 10 s a run)")
        ns = servers.make_namespace()
        in_ns = ["ip", "netns", "exec", ns]
        _, ns_port = servers.start(server_pin + in_ns + [tools["accept_server"]])
        targets = []
        # At the start, all through and at the end: 127.0.0.90 to .99.
        silent_at = [0, 111, 222, 333, 444, 555, 666, 777, 888, 999]
        for i in range(1000):
            if i in silent_at:
                targets.append((0, b"127.0.0.%d" % (90 + silent_at.index(i)), 80))
            elif i % 3 == 0:
                targets.append((1, b"127.0.0.1", ns_port))
            else:
                targets.append((0, b"127.0.1.%d" % (i % 250 + 1), 80))
        silent = write(os.path.join(work, "silent.hxl"), list_file(targets))
        one_silent = write(os.path.join(work, "one-silent.hxl"), list_file([(0, b"127.0.0.99", 80)]))
        check_lines(in_ns + [hollerix, "--check", "--parallel", "64", silent], 990, 10)
        a, b, r = Pair(in_ns + [hollerix, "--check", "--parallel", "64", silent],
                       in_ns + [hollerix, "--check", one_silent], min(RUNS, 3), warmup=0, codes=(1,)).wall()
        row("--check --parallel 64, 1,000 targets, 10 silent", a, "the ICMP time-out (--check, 1 silent)", b, r,
            "<= 1.2x", 1.2)

        # The window's cycle, in the window's process.
        log("check cycle in the window")
        tcp1k = write(os.path.join(work, "tcp1k.hxl"), list_file([(1, b"127.0.0.1", port)] * 1000))
        runtime = os.path.join(work, "xdg")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        code, out, err = output_of([window_tool, tcp1k, str(RUNS + 1)], env)
        if code != 0:
            raise RuntimeError("bench_hollerix_window: status %d\n%s" % (code, err))
        rounds = [tuple(float(x) for x in line.split()[1::2]) for line in out.splitlines()][1:]
        row("check cycle, 1,000 TCP targets, in the window (in-process)", statistics.median(c for c, _ in rounds) / 1e3,
            "C connect loop in the same process", statistics.median(l for _, l in rounds) / 1e3,
            statistics.median(c / l for c, l in rounds), "<= 1.5x", 1.5)

        # The window's own memory: the list loaded, shown and checked once,
        # beside --check of the same list. The targets refuse at once (a
        # port bound here and never listened on), so both runs are short.
        log("memory of the window, 200,000 targets")
        refusing = socket.socket()
        refusing.bind(("127.0.0.1", 0))
        big = write(os.path.join(work, "refuse200k.hxl"),
                    list_file([(1, b"127.0.0.1", refusing.getsockname()[1])] * 200000))
        check_lines([hollerix, "--check", big], 0, 200000)
        a, b, r = Pair([window_tool, "--memory", big], [hollerix, "--check", big], min(RUNS, 3), env=env,
                       codes=(0, 1)).rss()
        refusing.close()
        row("window, 200,000 refusing targets loaded, shown, one Ping Now, peak RSS", a,
            "hollerix --check of the same list", b, r, "<= 2x", 2.0, unit="MB")

        # What --check costs besides the probes: targets that fail without
        # one (no address), against sed writing the same lines.
        log("output alone")
        none = write(os.path.join(work, "none.hxl"), list_file([(1, b"", 80)] * n))
        code, out, _ = output_of([hollerix, "--check", none])
        lines = write(os.path.join(work, "lines.txt"), out.encode())
        a, b, r = Pair([hollerix, "--check", none], ["sed", "-n", "p", lines], RUNS, codes=(0, 1)).wall()
        row("--check 10,000 targets failing without a probe", a, "sed -n p over the same 10,000 lines", b, r)

        log("the exporter, 10,000 targets")
        exporter_rows(hollerix, tools, port, work, servers, server_pin)

        log("page rendering")
        render_rows(work, render_tool)

        # FTP.
        log("FTP")
        plain = servers.peer("vsftpd")
        tls = servers.peer("vsftpd-tls")
        files = {}
        for name, size in (("1m", 1 << 20), ("50m", 50 << 20)):
            files[name] = os.path.join(work, name + ".bin")
            with open(files[name], "wb") as f:
                for _ in range(size >> 20):
                    f.write(os.urandom(1 << 20))
        user, password = plain["user"], plain["password"]
        ours_plain = lambda f: [ftp_tool, "127.0.0.1:%d" % plain["port"], user, password, files[f], "ours-" + f]
        ours_tls = lambda f: [ftp_tool, "ftpes://127.0.0.1:%d" % tls["port"], user, password, files[f], "ours-" + f,
                              tls["cert"]]
        curl_plain = lambda f: ["curl", "-sS", "--user", user + ":" + password, "-T", files[f],
                                "ftp://127.0.0.1:%d/curl-%s" % (plain["port"], f)]
        curl_tls = lambda f: ["curl", "-sS", "--ssl-reqd", "--cacert", tls["cert"], "--user", user + ":" + password,
                              "-T", files[f], "ftp://127.0.0.1:%d/curl-%s" % (tls["port"], f)]
        for cmd, root in ((ours_plain("1m"), plain["root"]), (ours_tls("50m"), tls["root"])):
            if output_of(cmd)[0] != 0:
                raise RuntimeError("upload failed: " + " ".join(cmd))
            if subprocess.run(["cmp", "-s", os.path.join(root, cmd[5]), cmd[4]]).returncode != 0:
                raise RuntimeError("the uploaded file differs: " + cmd[5])

        a, b, r = Pair(ours_plain("1m"), curl_plain("1m"), RUNS).wall()
        row("FTP log-on + 1 MB upload, plain", a, "curl -T", b, r, "<= 1.1x", 1.1)
        p = Pair(ours_tls("50m"), ours_plain("50m"), RUNS)
        a, b, r = p.rss()
        row("FTP 50 MB upload over TLS (explicit), peak RSS", a, "the same upload, plain FTP", b, r, "<= 1.5x", 1.5,
            unit="MB")
        a, b, r = Pair(ours_tls("50m"), ours_tls("1m"), RUNS).rss()
        row("FTP 50 MB upload over TLS, peak RSS", a, "the same, 1 MB", b, r, unit="MB")
        p = Pair(ours_tls("50m"), curl_tls("50m"), RUNS)
        a, b, r = p.wall()
        # curl sends TYPE I and then polls only the data connection until its
        # own time-out (about 180 ms here) before it reads the reply: its
        # figure carries that idle time, and the ratio flatters ours.
        row("FTP log-on + 50 MB upload over TLS", a, "curl -T --ssl-reqd (idles ~180 ms at TYPE I)", b, r)
        a, b, r = p.rss()
        row("FTP 50 MB upload over TLS, peak RSS", a, "curl -T --ssl-reqd", b, r, unit="MB")

        dns_rows(servers, dns_tool, work)
        log("SFTP")
        sftp_rows(servers, work, build, files)
        dav_rows(servers, dav_tool, files)
    finally:
        servers.stop()
        shutil.rmtree(work, ignore_errors=True)

    print_table()


def sftp_rows(servers, work, build, files):
    """SftpClient (bench_sftpupload) against OpenSSH's sftp -b, both with
    the same key and known_hosts (a HOME of the bench's own), to sshd on
    loopback; our upload adds the rename over the target that sftp's plain
    put does not do."""
    tool = os.path.join(build, "kestrix", "tests", "net", "bench_sftpupload")
    sshd = servers.peer("sshd")
    home = os.path.join(work, "sftp-home")
    os.makedirs(os.path.join(home, ".ssh"), mode=0o700)
    known = os.path.join(home, ".ssh", "known_hosts")
    with open(sshd["host_key_pub"]) as f, open(known, "w") as out:
        out.write("[127.0.0.1]:%d %s" % (sshd["port"], f.read()))
    env = dict(os.environ, HOME=home)
    env.pop("SSH_AUTH_SOCK", None)
    batch = {}
    for name in files:
        batch[name] = write(os.path.join(work, "sftp-%s.batch" % name),
                            ("put %s sftp-%s\n" % (files[name], name)).encode())
    ours = lambda f: [tool, "sftp://127.0.0.1:%d" % sshd["port"], "root", sshd["client_key"], files[f], "ours-" + f]
    anchor = lambda f: ["sftp", "-q", "-b", batch[f], "-P", str(sshd["port"]), "-i", sshd["client_key"],
                        "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + known, "-o", "BatchMode=yes",
                        "root@127.0.0.1"]
    for f in files:
        code, _, err = output_of(ours(f), env)
        if code != 0:
            raise RuntimeError("upload failed: %s: %s" % (" ".join(ours(f)), err))
        if subprocess.run(["cmp", "-s", os.path.join(sshd["www"], "ours-" + f), files[f]]).returncode != 0:
            raise RuntimeError("the uploaded file differs: ours-" + f)
    a, b, r = Pair(ours("1m"), anchor("1m"), RUNS, env).wall()
    row("SFTP log-on + 1 MB upload", a, "sftp -b (put)", b, r, "<= 1.1x", 1.1)
    p = Pair(ours("50m"), anchor("50m"), RUNS, env)
    a, b, r = p.wall()
    row("SFTP log-on + 50 MB upload", a, "sftp -b (put)", b, r, "<= 1.1x", 1.1)
    a, b, r = Pair(ours("50m"), ours("1m"), RUNS, env).rss()
    row("SFTP 50 MB upload, peak RSS", a, "the same, 1 MB", b, r, "<= 1.5x", 1.5, unit="MB")


if __name__ == "__main__":
    main()
