#!/usr/bin/env python3
"""The address watcher and the held-line rule for real, in a network
namespace of the test's own (198.18.0.0/15, veth pairs inside it):

1. the watcher driver inside the namespace prints the default route's
   source address at start and at once at every change: another gateway,
   a source chosen for the route, the route gone, back, IPv6;
2. kestrix-nox inside the namespace with only a folder link active holds
   no connection (ss shows none), publishes into the folder, notices the
   route going and coming back at once (its log says so), and leaves the
   offline page at its exit.

Usage: routewatch_netns.py DRIVER KESTRIX_NOX NAMESPACE"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

import launch

DRIVER, KESTRIX, NS = sys.argv[1], sys.argv[2], sys.argv[3]
GATEWAYS = NS + "g"
# A guard against a hang only; every check waits for the line it expects.
HANG_GUARD = 20.0


def ns(*argv):
    subprocess.run(["ip", "netns", "exec", NS] + list(argv), check=True)


def delete_namespaces():
    for name in (NS, GATEWAYS):
        subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)


def make_namespace():
    """The machine (NS) and, behind two veth pairs, its two gateways."""
    delete_namespaces()
    for name in (NS, GATEWAYS):
        subprocess.run(["ip", "netns", "add", name], check=True)
    ns("ip", "link", "set", "lo", "up")
    for here, there, net in (("wa", "wb", "198.18.0"), ("wc", "wd", "198.19.0")):
        subprocess.run(["ip", "link", "add", here, "netns", NS, "type", "veth", "peer", "name", there,
                        "netns", GATEWAYS], check=True)
        ns("ip", "addr", "add", net + ".2/24", "dev", here)
        ns("ip", "link", "set", here, "up")
        subprocess.run(["ip", "netns", "exec", GATEWAYS, "ip", "addr", "add", net + ".1/24", "dev", there], check=True)
        subprocess.run(["ip", "netns", "exec", GATEWAYS, "ip", "link", "set", there, "up"], check=True)
    ns("ip", "route", "add", "default", "via", "198.18.0.1")


class Lines:
    """The lines a process prints, read as they come."""

    def __init__(self, proc):
        self.proc = proc
        self.buffer = b""

    def next(self):
        deadline = time.monotonic() + HANG_GUARD
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError("no line from the driver; so far %r" % self.buffer)
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError("the driver ended; so far %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()


def watcher_sees_changes():
    proc = launch.start(["ip", "netns", "exec", NS, DRIVER], stdout=subprocess.PIPE)
    try:
        lines = Lines(proc)
        assert lines.next() == "address 198.18.0.2"
        # (what changes, the line it must bring)
        steps = [
            (["ip", "route", "replace", "default", "via", "198.19.0.1"], "address 198.19.0.2"),
            (["ip", "addr", "add", "198.19.0.9/24", "dev", "wc"], None),  # a second address: no change
            (["ip", "route", "replace", "default", "via", "198.19.0.1", "src", "198.19.0.9"], "address 198.19.0.9"),
            (["ip", "route", "del", "default"], "address -"),
            (["ip", "route", "add", "default", "via", "198.18.0.1"], "address 198.18.0.2"),
            (["ip", "addr", "flush", "dev", "wa"], "address -"),
            (["ip", "-6", "addr", "add", "2001:db8:1::2/64", "dev", "wc", "nodad"], None),
            (["ip", "-6", "route", "add", "default", "via", "2001:db8:1::1", "dev", "wc"], "address 2001:db8:1::2"),
            # IPv4 comes first when both have a default route.
            (["ip", "addr", "add", "198.18.0.2/24", "dev", "wa"], None),
            (["ip", "route", "add", "default", "via", "198.18.0.1"], "address 198.18.0.2"),
        ]
        for command, expected in steps:
            ns(*command)
            if expected:
                got = lines.next()
                assert got == expected, "after %s: %r, not %r" % (" ".join(command), got, expected)
        # Nothing was printed that was not asked for.
        ns("ip", "route", "del", "default")
        assert lines.next() == "address 2001:db8:1::2"
    finally:
        proc.kill()
        proc.wait()


def log_text(folder):
    try:
        with open(os.path.join(folder, "Kestrix.LOG"), "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


def wait_for_log(folder, text):
    deadline = time.monotonic() + HANG_GUARD
    while text not in log_text(folder):
        if time.monotonic() > deadline:
            raise AssertionError("no %r in the log:\n%s" % (text, log_text(folder)))
        time.sleep(0.05)


def established_connections():
    out = subprocess.run(["ip", "netns", "exec", NS, "ss", "-Htn", "state", "all"], check=True,
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def kestrix_follows_the_route():
    make_namespace()
    with tempfile.TemporaryDirectory() as home:
        site = os.path.join(home, "site")
        os.mkdir(site)
        with open(os.path.join(home, "page_.htm"), "wb") as f:
            f.write(b"<p>at NOT.ON.LINE.NOW</p>\r\n")
        ini = ("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nNTPactive=False;\r\nAutoONline=True;\r\n"
               "AutoOFFline=True;\r\nMailCheckStartup=False;\r\nDialOnDemand=True;\r\nActive1=True;\r\n"
               "RemoteHost1=file://" + site + ";\r\nTemplate1=page_.htm;\r\nLocalFile1=page.htm;\r\n"
               "RemoteFile1=index.htm;\r\nIPDummy1=NOT.ON.LINE.NOW;\r\n")
        with open(os.path.join(home, "Kestrix.INI"), "wb") as f:
            f.write(ini.encode())
        proc = launch.start(["ip", "netns", "exec", NS, KESTRIX, "--dir", home], display=False, locale="C",
                            stderr=subprocess.PIPE)
        try:
            wait_for_log(home, "default route leaves from 198.18.0.2")
            deadline = time.monotonic() + HANG_GUARD
            page = os.path.join(site, "index.htm")
            while not (os.path.exists(page) and b"198.18.0.2" in open(page, "rb").read()):
                assert time.monotonic() < deadline, "no page in the folder"
                time.sleep(0.05)
            assert open(page, "rb").read() == b"<p>at 198.18.0.2</p>\r\n", open(page, "rb").read()
            # No server, so no line held: not one TCP socket in the namespace.
            assert established_connections() == [], established_connections()
            ns("ip", "route", "del", "default")
            wait_for_log(home, "default route gone")
            ns("ip", "route", "add", "default", "via", "198.19.0.1")
            wait_for_log(home, "local IP changed from 198.18.0.2 to 198.19.0.2")
            deadline = time.monotonic() + HANG_GUARD
            while b"198.19.0.2" not in open(page, "rb").read():
                assert time.monotonic() < deadline, "the new address was not published:\n" + log_text(home)
                time.sleep(0.05)
            assert established_connections() == [], established_connections()
        finally:
            proc.send_signal(signal.SIGTERM)
            status = launch.finish(proc, timeout=40)
        assert status == 0, "kestrix-nox ended with %r: %s" % (status, proc.stderr.read().decode(errors="replace"))
        # The offline page at the exit.
        assert open(page, "rb").read() == b"<p>at NOT.ON.LINE.NOW</p>\r\n", open(page, "rb").read()
        assert os.stat(page).st_mode & 0o7777 == 0o644
        assert sorted(os.listdir(site)) == ["index.htm"], os.listdir(site)


def main():
    if os.geteuid() != 0:
        print("needs root for a network namespace")
        return 77
    try:
        make_namespace()
        watcher_sees_changes()
        kestrix_follows_the_route()
    finally:
        delete_namespaces()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
