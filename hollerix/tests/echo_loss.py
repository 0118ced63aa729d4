"""Several echoes per ICMP check against loopback in a network namespace of
the test's own, where an nftables rule drops every K-th echo reply
(numgen inc mod K): the loss, its limit and the replies' spread as
`hollerix --check` reports them.

Needs root and nft; exits 77 (skipped) otherwise. Usage: echo_loss.py HOLLERIX"""
import ctypes
import hashlib
import json
import os
import shutil
import subprocess
import sys

import launch
from checks import Checks

CLONE_NEWNET = 0x40000000


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True, timeout=20)


def drop_every(k):
    """Drops every k-th echo reply that arrives (0: none, 1: all)."""
    subprocess.run(["nft", "flush", "ruleset"], check=True, capture_output=True, timeout=20)
    if k == 0:
        return
    rules = ("table ip hxloss {\n chain input {\n  type filter hook input priority 0;\n"
             f"  icmp type echo-reply numgen inc mod {k} == 0 drop\n }}\n}}\n")
    subprocess.run(["nft", "-f", "-"], input=rules.encode(), check=True, capture_output=True, timeout=20)


def main():
    hollerix = sys.argv[1]
    if os.geteuid() != 0 or not shutil.which("nft"):
        print("needs root and nft")
        return 77
    # Unique to this build tree and this run.
    tree = hashlib.sha256(os.path.dirname(os.path.abspath(hollerix)).encode()).hexdigest()[:8]
    name = f"hxloss-{tree}-{os.getpid()}"
    checks = Checks()
    expect = checks.expect
    try:
        run("ip", "netns", "add", name)
        run("ip", "-n", name, "link", "set", "lo", "up")
        fd = os.open(f"/run/netns/{name}", os.O_RDONLY)
        if ctypes.CDLL(None, use_errno=True).setns(fd, CLONE_NEWNET) != 0:
            print("cannot join the namespace")
            return 77
        os.close(fd)

        # (rule: drop every K-th reply, target line, ok, reason, loss)
        table = [
            (0, "icmp 127.0.0.1 count=4 spacing=20", True, None, 0),
            (2, "icmp 127.0.0.1 count=4 spacing=20", True, None, 0.5),
            (2, "icmp 127.0.0.1 count=4 spacing=20 max_loss=25", False, "loss 50%", 0.5),
            (2, "icmp 127.0.0.1 count=4 spacing=20 max_loss=50", True, None, 0.5),
            (4, "icmp 127.0.0.1 count=4 spacing=20 max_loss=25", True, None, 0.25),
            (1, "icmp 127.0.0.1 count=4 spacing=20", False, "timeout", 1),
            (0, "icmp 127.0.0.1 count=3 spacing=0 max_median=10000", True, None, 0),
        ]
        for k, line, ok, reason, loss in table:
            drop_every(k)
            what = f"every {k}: {line}"
            code, out, err = launch.run([hollerix, "--check", "--format=json", "--timeout", "1", "-"],
                                        stdin=(line + "\n").encode(), timeout=60, text=True)
            expect(f"{what}: exit", code, 0 if ok else 1)
            expect(f"{what}: stderr", err, "")
            got = json.loads(out)
            expect(f"{what}: ok", got["ok"], ok)
            expect(f"{what}: reason", got["reason"], reason)
            expect(f"{what}: loss", got["loss"], loss)
            received = got["rtt_min_ms"] is not None
            expect(f"{what}: spread", received, loss < 1)
            if received:
                expect(f"{what}: min <= median <= max",
                       got["rtt_min_ms"] <= got["rtt_median_ms"] <= got["rtt_max_ms"], True)

        # One echo, as always: the line of the original kinds.
        drop_every(0)
        code, out, err = launch.run([hollerix, "--check", "--format=json", "icmp:127.0.0.1"], timeout=30, text=True)
        expect("one echo: keys", list(json.loads(out)), ["address", "port", "kind", "ok", "rtt_ms", "reason"])

        # The text output and OpenMetrics carry the loss too.
        drop_every(2)
        line = b"icmp 127.0.0.1 count=4 spacing=20\n"
        code, out, err = launch.run([hollerix, "--check", "--timeout", "1", "-"], stdin=line, timeout=30, text=True)
        expect("text: fields", out.split("\t")[:4], ["127.0.0.1", "ICMP", "Yes", ""])
        expect("text: loss", out.split("\t")[4].startswith("4 sent, 2 received, 50% loss, rtt "), True)
        code, out, err = launch.run([hollerix, "--check", "--format=openmetrics", "--timeout", "1", "-"], stdin=line,
                                    timeout=30, text=True)
        expect("openmetrics: loss", 'hollerix_probe_loss_ratio{address="127.0.0.1",port="",kind="icmp"} 0.5\n' in out,
               True)
    finally:
        subprocess.run(["ip", "netns", "del", name], capture_output=True, timeout=20)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
