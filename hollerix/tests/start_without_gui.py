"""The commands without a window (--check, --serve, --export, --import,
--help, --version) start without any GUI library: the dynamic loader's own account
(LD_DEBUG=libs) of every shared object it opens, at start-up and later by
dlopen, names Qt Core and none of Qt GUI, Widgets, Svg, Multimedia, X11 or
GL. The window, by contrast, has Qt Widgets mapped while it is up (read from
/proc/PID/maps), so the check looks where the GUI libraries would show.
Usage: start_without_gui.py HOLLERIX"""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import launch
from list_bytes import list_file

GUI = re.compile(rb"lib(Qt6(Gui|Widgets|Svg|Multimedia|OpenGL|XcbQpa)|X11|xcb|GL|EGL)[^/\s]*\.so")
CORE = re.compile(rb"libQt6Core\.so")


def loaded(hollerix, args, work, stdin=None):
    """What the loader opened for one run, and the run's exit status."""
    prefix = os.path.join(work, "ld")
    for old in glob.glob(prefix + ".*"):
        os.unlink(old)
    code, _, err = launch.run([hollerix, *args], display=False, stdin=stdin,
                              extra={"LD_DEBUG": "libs", "LD_DEBUG_OUTPUT": prefix})
    text = b"".join(open(path, "rb").read() for path in glob.glob(prefix + ".*"))
    opened = set(m.group(1) for m in re.finditer(rb"calling init: (\S+)", text))
    return code, err, opened


def main():
    hollerix = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work, socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        port = server.getsockname()[1]
        listed = os.path.join(work, "one.hxl")
        with open(listed, "wb") as f:
            f.write(list_file([(1, b"127.0.0.1", port)]))
        text = os.path.join(work, "one.txt")
        commands = [
            ("--check of a list", ["--check", listed], 0),
            ("--check of a target", ["--check", "tcp:127.0.0.1:%d" % port], 0),
            ("--export", ["--export", listed], 0),
            ("--import", ["--import", text, os.path.join(work, "again.hxl")], 0),
            ("--help", ["--help"], 0),
            ("--check --help", ["--check", "--help"], 0),
            ("--version", ["--version"], 0),
            ("a mistyped option", ["--no-such-option"], 2),
            ("no display", [listed], 2),
        ]
        for what, args, want in commands:
            code, err, opened = loaded(hollerix, args, work)
            if what == "--export" and code == 0:
                # The import reads back what the export wrote.
                _, exported, _ = launch.run([hollerix, "--export", listed], display=False)
                with open(text, "wb") as f:
                    f.write(exported)
            if code != want:
                failures.append(f"{what}: exit status {code}, want {want}: {err!r}")
            if not any(CORE.search(name) for name in opened):
                failures.append(f"{what}: the loader's account names no Qt Core: {sorted(opened)}")
            gui = sorted(name for name in opened if GUI.search(name))
            if gui:
                failures.append(f"{what}: loads {[g.decode() for g in gui]}")

        # The exporter, served and scraped once, then ended by SIGTERM.
        prefix = os.path.join(work, "ld")
        for old in glob.glob(prefix + ".*"):
            os.unlink(old)
        exporter = launch.start([hollerix, "--serve", "127.0.0.1:0", listed], display=False,
                                extra={"LD_DEBUG": "libs", "LD_DEBUG_OUTPUT": prefix}, stdout=subprocess.PIPE)
        line = exporter.stdout.readline().decode()
        scraped = b""
        if "serving " in line:
            with urllib.request.urlopen(line.split()[-1], timeout=20) as r:
                scraped = r.read()
        exporter.send_signal(signal.SIGTERM)
        code = launch.finish(exporter)
        text = b"".join(open(path, "rb").read() for path in glob.glob(prefix + ".*"))
        opened = set(m.group(1) for m in re.finditer(rb"calling init: (\S+)", text))
        if code != 0 or b"# EOF" not in scraped:
            failures.append(f"--serve: exit status {code}, scraped {scraped[:100]!r}")
        if not any(CORE.search(name) for name in opened):
            failures.append(f"--serve: the loader's account names no Qt Core: {sorted(opened)}")
        gui = sorted(name for name in opened if GUI.search(name))
        if gui:
            failures.append(f"--serve: loads {[g.decode() for g in gui]}")

        # The window does map them, once it is up.
        window = launch.start([hollerix], display="offscreen",
                              extra={"XDG_RUNTIME_DIR": os.environ.get("XDG_RUNTIME_DIR", work)})
        maps = b""
        deadline = time.monotonic() + 30
        while window.poll() is None and time.monotonic() < deadline:
            with open("/proc/%d/maps" % window.pid, "rb") as f:
                maps = f.read()
            if re.search(rb"libQt6Widgets", maps) and re.search(rb"hollerix-window\.so", maps):
                break
            time.sleep(0.05)
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
        code = launch.finish(window)
        if not re.search(rb"libQt6Widgets", maps):
            failures.append("the window maps no Qt Widgets")
        if code != 0:
            failures.append(f"the window ended with {code}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
