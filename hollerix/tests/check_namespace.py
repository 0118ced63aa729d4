"""Runs `hollerix --check` inside network namespaces of its own, against
listeners, silent hosts and a router that answers "unreachable".

  client namespace: 10.201.0.2/24, default route via the router;
                    10.201.0.99 has a neighbour entry but nothing behind it,
                    so every packet to it is lost (a silent host)
  router namespace: 10.201.0.1/24, forwards, and holds the route
                    "unreachable 203.0.113.0/24", so it answers with an ICMP
                    destination unreachable

Needs root; exits 77 (skipped) otherwise. Usage: check_namespace.py HOLLERIX"""
import ctypes
import os
import socket
import subprocess
import sys
import tempfile

import launch
from checks import Checks
from list_bytes import list_file

CLONE_NEWNET = 0x40000000


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, timeout=20)


def main():
    hollerix = sys.argv[1]
    if os.geteuid() != 0:
        print("needs root (network namespaces)")
        return 77
    client = f"hxcheck-{os.getpid()}"
    router = f"hxroute-{os.getpid()}"
    checks = Checks()

    expect = checks.expect

    try:
        ip("netns", "add", client)
        ip("netns", "add", router)
        for step in (
            ["-n", client, "link", "set", "lo", "up"],
            ["-n", router, "link", "set", "lo", "up"],
            ["-n", client, "link", "add", "hxc0", "type", "veth", "peer", "name", "hxr0", "netns", router],
            ["-n", client, "addr", "add", "10.201.0.2/24", "dev", "hxc0"],
            ["-n", router, "addr", "add", "10.201.0.1/24", "dev", "hxr0"],
            ["-n", client, "link", "set", "hxc0", "up"],
            ["-n", router, "link", "set", "hxr0", "up"],
            ["-n", client, "route", "add", "default", "via", "10.201.0.1"],
            ["-n", client, "neigh", "add", "10.201.0.99", "lladdr", "02:00:00:00:00:99", "dev", "hxc0", "nud",
             "permanent"],
            ["-n", router, "route", "add", "unreachable", "203.0.113.0/24"],
            ["netns", "exec", router, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1"],
            # Every probe gets its answer, however many come in a second.
            ["netns", "exec", router, "sysctl", "-q", "-w", "net.ipv4.icmp_ratelimit=0"],
            # A lost SYN gives up after about 3 seconds instead of two minutes.
            ["netns", "exec", client, "sysctl", "-q", "-w", "net.ipv4.tcp_syn_retries=1"],
        ):
            ip(*step)
        fd = os.open(f"/run/netns/{client}", os.O_RDONLY)
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.setns(fd, CLONE_NEWNET) != 0:
            print("cannot join the namespace")
            return 77
        os.close(fd)

        def check(*args, stdin=None, limit=100):
            return launch.run([hollerix, "--check", *args], locale="C", stdin=stdin, timeout=limit, text=True)

        with tempfile.TemporaryDirectory() as d:
            # Out of descriptors: 50 answering targets behind 300 silent ones,
            # 512 asked for at a time under a limit of 256 descriptors.
            listeners = []
            for _ in range(50):
                s = socket.socket()
                s.bind(("127.0.0.1", 0))
                s.listen(64)
                listeners.append(s)
            open_ports = [s.getsockname()[1] for s in listeners]
            targets = [(1, b"10.201.0.99", 7000 + i) for i in range(300)]
            targets += [(1, b"127.0.0.1", port) for port in open_ports]
            crowded = os.path.join(d, "crowded.hxl")
            with open(crowded, "wb") as f:
                f.write(list_file(targets))
            code, out, err = launch.run(["prlimit", "--nofile=256", hollerix, "--check", "--parallel", "512", crowded],
                                        timeout=100, text=True)
            lines = out.splitlines()
            expect("crowded exit", code, 1)
            expect("crowded answering targets", lines[300:],
                   [f"127.0.0.1\t{port}\tYes" for port in open_ports])
            expect("crowded silent targets", lines[:300],
                   [f"10.201.0.99\t{7000 + i}\tNo\ttimeout" for i in range(300)])
            expect("crowded stderr", err, "")
            # With (almost) no descriptor left, a probe that cannot open its
            # socket says so, and its target is not reported down. How few
            # the program needs for itself is its own: every limit from 4 on
            # is tried, and one of them must leave no room for a socket. The
            # echo first keeps its socket for the cycle: one descriptor fewer
            # for the connects, whatever the program holds besides.
            said = False
            for limit in range(4, 9):
                code, out, err = launch.run(["prlimit", f"--nofile={limit}", hollerix, "--check", "--parallel", "4",
                                             "icmp:127.0.0.1",
                                             *[f"tcp:127.0.0.1:{port}" for port in open_ports[:6]]],
                                            timeout=100, text=True)
                lines = out.splitlines()
                errors = [l for l in lines if l.split("\t")[2:] == ["Error", "local-error"]]
                expect(f"{limit} descriptors: lines", len(lines), 7)
                expect(f"{limit} descriptors: no target down", [l for l in lines if "\tNo" in l], [])
                if errors:
                    said = True
                    expect(f"{limit} descriptors exit", code, 2)
                    expect(f"{limit} descriptors stderr", err,
                           f"hollerix: {len(errors)} target{'s' if len(errors) > 1 else ''} not checked: "
                           "Too many open files\n")
                else:
                    expect(f"{limit} descriptors exit", code, 0)
            expect("a limit that leaves no room for a socket", said, True)
            for s in listeners[6:]:
                s.close()

            # The router's "destination unreachable" ends the echo and the
            # connect with its reason, whichever ICMP socket is used: the raw
            # one (no group may open datagram sockets) or the datagram one.
            # The kernel drops some ICMP errors sent in quick succession
            # whatever its rate settings, so a probe that met the time-out
            # (the router's answer lost) is tried again, up to three times.
            def answered(*args):
                for _ in range(3):
                    code, out, err = check("--timeout", "5", *args)
                    if "timeout" not in out:
                        break
                return code, out

            for kind, groups in (("raw", "1 0"), ("datagram", "0 2147483647")):
                ip("netns", "exec", client, "sysctl", "-q", "-w", f"net.ipv4.ping_group_range={groups}")
                expect(f"unreachable echo, {kind} socket", answered("icmp:203.0.113.7"),
                       (1, "203.0.113.7\tICMP\tNo\tunreachable\n"))
                expect(f"unreachable echo json, {kind} socket", answered("--format=json", "icmp:203.0.113.7"),
                       (1, '{"address":"203.0.113.7","port":null,"kind":"icmp","ok":false,"rtt_ms":null,'
                           '"reason":"unreachable"}\n'))
                expect(f"answered echo, {kind} socket", answered("icmp:10.201.0.1"), (0, "10.201.0.1\tICMP\tYes\n"))
            expect("unreachable connect", answered("tcp:203.0.113.8:80"), (1, "203.0.113.8\t80\tNo\tunreachable\n"))

            # Targets on the command line and on standard input. With
            # --timeout the silent echo does not wait its 10 s: the run would
            # not end within the 8 s it is given.
            code, out, err = check("--timeout", "0.5", f"tcp:127.0.0.1:{open_ports[0]}", "icmp:10.201.0.99",
                                   "tcp:10.201.0.99:80", "tcp:[::1]:1", limit=8)
            expect("command-line targets", (code, out),
                   (1, f"127.0.0.1\t{open_ports[0]}\tYes\n10.201.0.99\tICMP\tNo\ttimeout\n"
                       "10.201.0.99\t80\tNo\ttimeout\n::1\t1\tNo\trefused\n"))
            text = f"# from a pipe\ntcp 127.0.0.1 {open_ports[1]}\nicmp 127.0.0.1\n".encode()
            code, out, err = check("-", stdin=text)
            expect("standard input", (code, out),
                   (0, f"127.0.0.1\t{open_ports[1]}\tYes\n127.0.0.1\tICMP\tYes\n"))
            code, out, err = check("-", stdin=b"tcp\n")
            expect("standard input, a wrong line", (code, out, err.startswith("hollerix: standard input, line 1")),
                   (2, "", True))
    finally:
        subprocess.run(["ip", "netns", "delete", client], capture_output=True, timeout=20)
        subprocess.run(["ip", "netns", "delete", router], capture_output=True, timeout=20)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
