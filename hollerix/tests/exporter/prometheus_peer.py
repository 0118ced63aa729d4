"""A real Prometheus scraping a real hollerix --serve, both on loopback, as
a CTest fixture: "start DIR HOLLERIX" makes the list (an open port, which is
Prometheus's own, a closed one and an echo to 127.0.0.1), starts the
exporter and Prometheus (scrape_interval 1s) and writes DIR/peer.json;
"stop DIR" ends both by their PIDs and removes DIR.
Usage: prometheus_peer.py start DIR HOLLERIX | stop DIR"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from list_bytes import list_file  # noqa: E402

# Nothing listens on port 1 of the loopback: connects are refused.
CLOSED_PORT = 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


def start(directory, hollerix):
    stop(directory)
    os.makedirs(directory)
    prometheus_port = free_port()
    listed = os.path.join(directory, "targets.hxl")
    with open(listed, "wb") as f:
        f.write(list_file([(1, b"127.0.0.1", prometheus_port), (1, b"127.0.0.1", CLOSED_PORT),
                           (0, b"127.0.0.1", 80)], popup=0))
    out = os.path.join(directory, "exporter.out")
    with open(out, "wb") as stdout, open(os.path.join(directory, "exporter.err"), "wb") as stderr:
        exporter = subprocess.Popen([hollerix, "--serve", "--interval", "1", "127.0.0.1:0", listed],
                                    stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, start_new_session=True)
    pids = [exporter.pid]
    with open(os.path.join(directory, "pids"), "w") as f:
        f.write("%d\n" % exporter.pid)

    def serving():
        text = open(out).read()
        return text if "/metrics" in text else None

    line = wait_for(serving, 20)
    if not line:
        print("the exporter did not start:", open(os.path.join(directory, "exporter.err")).read())
        return 1
    exporter_port = int(line.split("/metrics")[0].rsplit(":", 1)[1])

    with open(os.path.join(directory, "prometheus.yml"), "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                "scrape_configs:\n  - job_name: hollerix\n    static_configs:\n"
                "      - targets: ['127.0.0.1:%d']\n" % exporter_port)
    with open(os.path.join(directory, "prometheus.log"), "wb") as log:
        prometheus = subprocess.Popen(["prometheus", "--config.file=" + os.path.join(directory, "prometheus.yml"),
                                       "--storage.tsdb.path=" + os.path.join(directory, "data"),
                                       "--web.listen-address=127.0.0.1:%d" % prometheus_port, "--log.level=warn"],
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log, cwd=directory,
                                      start_new_session=True)
    pids.append(prometheus.pid)
    with open(os.path.join(directory, "pids"), "w") as f:
        f.write("".join("%d\n" % pid for pid in pids))

    def ready():
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % prometheus_port, timeout=2) as r:
                return r.status == 200
        except OSError:
            return False

    if not wait_for(ready, 30):
        print("Prometheus is not ready:", open(os.path.join(directory, "prometheus.log")).read())
        return 1
    with open(os.path.join(directory, "peer.json"), "w") as f:
        json.dump({"prometheus_port": prometheus_port, "exporter_port": exporter_port,
                   "open_port": prometheus_port, "closed_port": CLOSED_PORT}, f)
    return 0


def stop(directory):
    try:
        pids = [int(x) for x in open(os.path.join(directory, "pids")).read().split()]
    except OSError:
        pids = []
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for pid in pids:
        for _ in range(200):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    shutil.rmtree(directory, ignore_errors=True)
    return 0


def main():
    if sys.argv[1] == "start":
        return start(sys.argv[2], sys.argv[3])
    return stop(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
