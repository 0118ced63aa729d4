"""Runs `hollerix --check --format=json` and `--format=openmetrics` against
real loopback sockets and reads what it prints with real parsers: Python's
json module and the prometheus_client OpenMetrics parser (Debian's
python3-prometheus-client). Also --no-log and --check --help.
Usage: check_formats.py HOLLERIX"""
import json
import os
import sys
import tempfile

import launch
from checks import Checks
from list_bytes import icmp_allowed, list_file, loopback_ports

try:
    from prometheus_client.openmetrics import parser as openmetrics_parser
    from prometheus_client import parser as text_parser
except ImportError:
    print("prometheus_client is missing (python3-prometheus-client): skipped")
    sys.exit(77)


def run(hollerix, *args):
    return launch.run([hollerix, "--check", *args])


def main():
    hollerix = sys.argv[1]
    checks = Checks()
    icmp = icmp_allowed()

    expect = checks.expect

    listening, closed, open_port, closed_port = loopback_ports(16)

    with tempfile.TemporaryDirectory() as d:
        # A listening port, a closed port and ICMP to 127.0.0.1: three JSON
        # objects, one a line, with the keys in their order.
        log = os.path.join(d, "check.log")
        three = os.path.join(d, "three.hxl")
        with open(three, "wb") as f:
            f.write(list_file([(1, b"127.0.0.1", open_port), (1, b"127.0.0.1", closed_port),
                               (0, b"127.0.0.1", 80)], log_mode=2, log_file=log.encode()))
        code, out, err = run(hollerix, "--format=json", three)
        expect("json exit", code, 1)
        lines = out.decode().split("\n")
        expect("json line count", len(lines), 4)
        expect("json ends with a line feed", lines[-1], "")
        objects = [json.loads(line) for line in lines[:-1]]
        for o in objects:
            expect("json keys", list(o), ["address", "port", "kind", "ok", "rtt_ms", "reason"])
        expect("json open", {k: v for k, v in objects[0].items() if k != "rtt_ms"},
               {"address": "127.0.0.1", "port": open_port, "kind": "tcp", "ok": True, "reason": None})
        expect("json closed", objects[1],
               {"address": "127.0.0.1", "port": closed_port, "kind": "tcp", "ok": False, "rtt_ms": None,
                "reason": "refused"})
        expect("json icmp", {k: v for k, v in objects[2].items() if k not in ("rtt_ms", "reason")},
               {"address": "127.0.0.1", "port": None, "kind": "icmp", "ok": icmp})
        for what, o in (("open", objects[0]), ("icmp", objects[2])):
            if o["ok"]:
                rtt = o["rtt_ms"]
                if not (isinstance(rtt, float) and 0 <= rtt < 10000):
                    checks.fail(f"json {what} rtt_ms: {rtt!r} is no time in milliseconds")
            else:
                expect(f"json {what} rtt_ms", o["rtt_ms"], None)
        # The check wrote the log, as the list says.
        with open(log, "rb") as f:
            expect("log lines", f.read().count(b"\r\n"), 3)

        # --no-log: the same check, and the log stays as it was.
        code, out, err = run(hollerix, "--format", "json", "--no-log", three)
        expect("no-log exit", code, 1)
        expect("no-log output lines", out.count(b"\n"), 3)
        with open(log, "rb") as f:
            expect("no-log log lines", f.read().count(b"\r\n"), 3)
        code, out, err = run(hollerix, "--no-log", three)
        expect("no-log text output", out.decode(),
               f"127.0.0.1\t{open_port}\tYes\n127.0.0.1\t{closed_port}\tNo\trefused\n127.0.0.1\tICMP\t{'Yes' if icmp else 'No'}\n")
        with open(log, "rb") as f:
            expect("no-log text log lines", f.read().count(b"\r\n"), 3)

        # Addresses that try to forge records stay one object, one sample
        # each, and come back as the bytes they are. (inet_aton stops at
        # white space, so each reads as 127.0.0.1 and no name is looked up.)
        forged_addresses = [
            b'127.0.0.1 "},{"address":"x","ok":true}',
            b"127.0.0.1 \n{\"address\":\"y\"}\r\n",
            b'127.0.0.1 "} 1\nhollerix_probe_success{address="z",port="1",kind="tcp"} 1',
            b"127.0.0.1 \\ \t\x00\x7f \xe9\xc3\xa9 \xe2\x80\xa8",
        ]
        forged = os.path.join(d, "forged.hxl")
        with open(forged, "wb") as f:
            f.write(list_file([(1, a, closed_port) for a in forged_addresses]
                              + [(1, b"127.0.0.1", open_port), (1, b"127.0.0.1", open_port)]))
        code, out, err = run(hollerix, "--format=json", forged)
        lines = out.split(b"\n")[:-1]
        expect("forged json lines", len(lines), 6)
        objects = [json.loads(line) for line in lines]
        expect("forged json addresses",
               [o["address"].encode("utf-8", "surrogateescape") for o in objects],
               forged_addresses + [b"127.0.0.1", b"127.0.0.1"])
        expect("forged json results", [o["ok"] for o in objects], [False] * 4 + [True, True])

        code, out, err = run(hollerix, "--format=openmetrics", forged)
        text = out.decode("utf-8")
        expect("openmetrics ends with # EOF", text.endswith("\n# EOF\n"), True)
        families = {f.name: f for f in openmetrics_parser.text_string_to_metric_families(text)}
        expect("openmetrics families", sorted(families),
               ["hollerix_probe_duration_seconds", "hollerix_probe_success"])
        success = families["hollerix_probe_success"]
        expect("openmetrics success type", success.type, "gauge")
        # The same target twice gives one sample.
        expect("openmetrics success samples", len(success.samples), 5)
        expect("openmetrics forged labels",
               [s.labels["address"] for s in success.samples[:4]],
               ['127.0.0.1 "},{"address":"x","ok":true}',
                '127.0.0.1 \\x0a{"address":"y"}\\x0d\\x0a',
                '127.0.0.1 "} 1\\x0ahollerix_probe_success{address="z",port="1",kind="tcp"} 1',
                "127.0.0.1 \\\\ \\x09\\x00\\x7f \\xe9\u00e9 \\xe2\\x80\\xa8"])
        expect("openmetrics success values", [s.value for s in success.samples], [0, 0, 0, 0, 1])
        duration = families["hollerix_probe_duration_seconds"]
        expect("openmetrics duration unit", duration.unit, "seconds")
        expect("openmetrics duration samples", [s.labels for s in duration.samples],
               [{"address": "127.0.0.1", "port": str(open_port), "kind": "tcp"}])
        if not 0 <= duration.samples[0].value < 10:
            checks.fail(f"openmetrics duration {duration.samples[0].value} is no time in seconds")

        # The three targets, also through the Prometheus text parser that a
        # node-exporter textfile collector uses (# EOF and # UNIT are
        # comments to it).
        code, out, err = run(hollerix, "--format=openmetrics", "--no-log", three)
        text = out.decode("utf-8")
        om = {f.name: f for f in openmetrics_parser.text_string_to_metric_families(text)}
        expect("openmetrics three success",
               [(s.labels["port"], s.labels["kind"], s.value) for s in om["hollerix_probe_success"].samples],
               [(str(open_port), "tcp", 1), (str(closed_port), "tcp", 0), ("", "icmp", 1 if icmp else 0)])
        expect("openmetrics three durations", len(om["hollerix_probe_duration_seconds"].samples),
               2 if icmp else 1)
        prom = {f.name: f for f in text_parser.text_string_to_metric_families(text)}
        expect("prometheus text success values",
               [s.value for s in prom["hollerix_probe_success"].samples], [1.0, 0.0, 1.0 if icmp else 0.0])

        # An empty list is a valid exposition too.
        empty = os.path.join(d, "empty.hxl")
        with open(empty, "wb") as f:
            f.write(list_file([]))
        code, out, err = run(hollerix, "--format=openmetrics", empty)
        expect("empty exit", code, 0)
        expect("empty families", [(f.name, len(f.samples)) for f in
                                  openmetrics_parser.text_string_to_metric_families(out.decode())],
               [("hollerix_probe_success", 0), ("hollerix_probe_duration_seconds", 0)])
        code, out, err = run(hollerix, "--format=json", empty)
        expect("empty json", (code, out), (0, b""))

        code, out, err = run(hollerix, "--format=xml", three)
        expect("unknown format exit", code, 2)
        expect("unknown format output", out, b"")
        code, out, err = run(hollerix)
        expect("no file exit", code, 2)
        code, out, err = run(hollerix, "--help")
        help_text = out.decode()
        expect("help exit", code, 0)
        for words in ("--format=json", "--format=openmetrics", "--no-log", "writes the list's log file",
                      "the list's setting"):
            if words not in help_text.replace("\n", " ").replace("  ", " "):
                checks.fail(f"--check --help does not say {words!r}")

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
