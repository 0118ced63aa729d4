#!/usr/bin/env python3
"""The golden corpus: what the programs write, compared byte for byte.

Kestrix reads each settings file of golden/kestrix/ini and saves it again at
its exit; scripted sessions against the FTP and POP3 servers of
scripted_peers.py leave a log, settings and uploaded pages; Hollerix exports
each list of golden/hollerix and imports the text again. What comes out is
compared with `cmp` against the files beside the inputs, which hold what the
programs wrote when the corpus was made. Times of day and the servers'
ports, which differ from run to run, are replaced by fixed words first.

    golden.py BUILD_DIR            compare
    golden.py BUILD_DIR --update   write the expected files anew
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import scripted_peers

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC", QT_QPA_PLATFORM="offscreen")
for proxy in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
    ENV.pop(proxy, None)

# A log line begins with its date and time; the rest is the program's.
LOG_STAMP = re.compile(rb"^[^\r\n]*?\d{1,2}:\d{2}:\d{2}(?: ?[AP]M)?", re.M)


class Golden:
    def __init__(self, build, update):
        self.build = build
        self.update = update
        self.failures = []
        self.compared = 0

    def check(self, name, actual):
        expected_path = os.path.join(HERE, name)
        if self.update:
            os.makedirs(os.path.dirname(expected_path), exist_ok=True)
            with open(expected_path, "wb") as f:
                f.write(actual)
            return
        self.compared += 1
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(actual)
        result = subprocess.run(["cmp", expected_path, f.name], capture_output=True, text=True)
        if result.returncode != 0:
            self.failures.append("%s: %s" % (name, (result.stdout + result.stderr).strip()))
            print("differs: %s (actual bytes kept in %s)" % (name, f.name))
        else:
            os.unlink(f.name)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_kestrix(build, folder, until=None, timeout=30):
    """Starts kestrix-nox in folder, waits for until(), ends it by SIGTERM."""
    proc = subprocess.Popen([os.path.join(build, "kestrix", "kestrix-nox"), "--dir", folder],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    try:
        wait_for(lambda: os.path.exists(os.path.join(folder, "Kestrix.lock")), 10, "the lock")
        if until:
            wait_for(until, timeout, "the session")
        else:
            time.sleep(0.5)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=40)
    except BaseException:
        proc.kill()
        proc.wait()
        raise
    if proc.returncode != 0:
        raise RuntimeError("kestrix-nox ended with %d: %s" % (proc.returncode, err.decode(errors="replace")))
    return out


def normalise(data, ports):
    data = LOG_STAMP.sub(b"<time>", data)
    for port, word in ports.items():
        data = data.replace(str(port).encode(), word.encode())
    return data


def kestrix_ini(g):
    folder = os.path.join(HERE, "kestrix", "ini")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".INI"):
            continue
        with tempfile.TemporaryDirectory() as d:
            shutil.copy(os.path.join(folder, name), os.path.join(d, "Kestrix.INI"))
            # A file with an active link names what its log must hold
            # before the end: the first probe's outcome.
            until = None
            until_file = os.path.join(folder, name[:-4] + ".until")
            if os.path.exists(until_file):
                words = read(until_file).strip().split(b"\n")
                log = os.path.join(d, "Kestrix.LOG")
                until = lambda: os.path.exists(log) and all(w in read(log) for w in words)
            run_kestrix(g.build, d, until)
            g.check("kestrix/ini/expected/" + name, read(os.path.join(d, "Kestrix.INI")))
            log = os.path.join(d, "Kestrix.LOG")
            if os.path.exists(log):
                g.check("kestrix/ini/expected/" + name[:-4] + ".LOG", normalise(read(log), {}))


def kestrix_sessions(g):
    folder = os.path.join(HERE, "kestrix", "sessions")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".INI"):
            continue
        case = name[:-4]
        ftp, pop = scripted_peers.ftp_server(), scripted_peers.pop_server()
        ports = {ftp.port: "FTPPORT", pop.port: "POPPORT"}
        try:
            with tempfile.TemporaryDirectory() as d:
                settings = read(os.path.join(folder, name))
                settings = settings.replace(b"FTPPORT", str(ftp.port).encode()).replace(b"POPPORT", str(pop.port).encode())
                with open(os.path.join(d, "Kestrix.INI"), "wb") as f:
                    f.write(settings)
                for extra in os.listdir(folder):
                    if extra.startswith(case + ".") and not extra.endswith(".INI") and extra != case + ".until":
                        shutil.copy(os.path.join(folder, extra), os.path.join(d, extra[len(case) + 1:]))
                until = read(os.path.join(folder, case + ".until")).strip().split(b"\n")
                log = os.path.join(d, "Kestrix.LOG")
                run_kestrix(g.build, d, lambda: os.path.exists(log) and all(u in read(log) for u in until))
                g.check("kestrix/sessions/expected/%s.LOG" % case, normalise(read(log), ports))
                g.check("kestrix/sessions/expected/%s.INI" % case, normalise(read(os.path.join(d, "Kestrix.INI")), ports))
                for number, (remote, data) in enumerate(ftp.uploads, 1):
                    g.check("kestrix/sessions/expected/%s.upload%d.%s" % (case, number, remote), data)
        finally:
            ftp.stop()
            pop.stop()


def hollerix_lists(g):
    folder = os.path.join(HERE, "hollerix")
    program = os.path.join(g.build, "hollerix", "hollerix")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".hxl"):
            continue
        exported = subprocess.run([program, "--export", os.path.join(folder, name)],
                                  capture_output=True, env=ENV, check=True).stdout
        g.check("hollerix/expected/%s.txt" % name[:-4], exported)
        with tempfile.TemporaryDirectory() as d:
            text, out = os.path.join(d, "list.txt"), os.path.join(d, "list.hxl")
            with open(text, "wb") as f:
                f.write(exported)
            subprocess.run([program, "--import", text, out], capture_output=True, env=ENV, check=True)
            g.check("hollerix/expected/%s.hxl" % name[:-4], read(out))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    g = Golden(os.path.abspath(sys.argv[1]), "--update" in sys.argv[2:])
    kestrix_ini(g)
    kestrix_sessions(g)
    hollerix_lists(g)
    if g.update:
        print("golden corpus written")
        return 0
    if g.failures:
        print("%d of %d golden files differ:" % (len(g.failures), g.compared))
        for f in g.failures:
            print("  " + f)
        return 1
    print("%d golden files the same" % g.compared)
    return 0


if __name__ == "__main__":
    sys.exit(main())
