"""What a real Prometheus made of its scrapes of hollerix --serve (the
fixture of prometheus_peer.py): one hollerix_probe_success series per
target, 1 for the open port and the echo, 0 for the closed port; and
promtool check metrics on what /metrics answers.
Usage: prometheus_scrape.py DIR"""
import json
import os
import subprocess
import sys
import time
import urllib.parse
import urllib.request


def query(port, expression):
    url = "http://127.0.0.1:%d/api/v1/query?query=%s" % (port, urllib.parse.quote(expression))
    with urllib.request.urlopen(url, timeout=5) as r:
        answer = json.load(r)
    return {(m["metric"].get("kind"), m["metric"].get("port")): m["value"][1] for m in answer["data"]["result"]}


def main():
    directory = sys.argv[1]
    peer = json.load(open(os.path.join(directory, "peer.json")))
    want = {("tcp", str(peer["open_port"])): "1", ("tcp", str(peer["closed_port"])): "0", ("icmp", None): "1"}
    # Prometheus keeps no empty label: the echo has no port. The first sample
    # is there after some seconds; the open port (Prometheus
    # itself) answers from the exporter's second cycle on.
    found = {}
    for _ in range(150):
        try:
            found = query(peer["prometheus_port"], "hollerix_probe_success")
        except OSError:
            found = {}
        if found == want:
            break
        time.sleep(0.1)
    failures = []
    if found != want:
        failures.append(f"hollerix_probe_success as Prometheus has it: {found}, not {want}")
    targets = query(peer["prometheus_port"], "hollerix_targets")
    if list(targets.values()) != ["3"]:
        failures.append(f"hollerix_targets: {targets}")
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % peer["exporter_port"], timeout=5) as r:
        body = r.read()
    p = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True, timeout=30)
    if p.returncode != 0 or p.stdout.strip():
        failures.append(f"promtool check metrics: {p.returncode} {p.stdout!r} {p.stderr!r}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
