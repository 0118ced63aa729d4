"""Runs the windowed Hollerix (offscreen) on a list that starts monitoring by
itself, ends it with a signal and checks that it stops cleanly: exit status
0, a command alert it started runs on, and none starts after the signal.
Usage: signal_stop.py HOLLERIX"""
import os
import signal
import socket
import sys
import tempfile
import time

import launch
from checks import Checks
from list_bytes import list_file as written_list


def list_file(targets, popup=0, command=b"", log_file=b""):
    """A list that starts monitoring as it opens, logging when given a file."""
    return written_list(targets, popup=popup, command=command, auto=1, log_mode=2 if log_file else 0,
                        log_file=log_file)


def wait_for(condition, timeout=20.0):
    """Polls condition until it holds or the time is up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def main():
    hollerix = sys.argv[1]
    checks = Checks()

    expect = checks.expect

    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, not listening: refused
    closed_port = closed.getsockname()[1]

    with tempfile.TemporaryDirectory() as d:
        started, go, done = (os.path.join(d, n) for n in ("started", "go", "done"))
        # The command waits for the test: it can only finish if Hollerix
        # let it go.
        command = (f'/bin/sh -c "touch {started}; while [ ! -e {go} ]; do sleep 0.05; done; touch {done}"').encode()

        for signal_number in (signal.SIGTERM, signal.SIGINT):
            name = signal.Signals(signal_number).name
            for path in (started, go, done):
                if os.path.exists(path):
                    os.remove(path)
            listed = os.path.join(d, "alert.hxl")
            with open(listed, "wb") as f:
                f.write(list_file([(1, b"127.0.0.1", closed_port)], command=command))
            p = launch.start([hollerix, listed], display="offscreen")
            if not wait_for(lambda: os.path.exists(started)):
                checks.fail(f"{name}: the command alert never started")
            p.send_signal(signal_number)
            code = launch.finish(p)
            if code is None:
                checks.fail(f"{name}: Hollerix did not end")
                continue
            expect(f"{name}: exit status", code, 0)
            with open(go, "w"):
                pass
            expect(f"{name}: the command ran on", wait_for(lambda: os.path.exists(done)), True)

        # The signal comes during the first check, or while its failure
        # message is up: no command starts after it.
        for path in (started, go, done):
            if os.path.exists(path):
                os.remove(path)
        log = os.path.join(d, "popup.log")
        listed = os.path.join(d, "popup.hxl")
        with open(listed, "wb") as f:
            f.write(list_file([(1, b"127.0.0.1", closed_port)], popup=1, command=command, log_file=log.encode()))
        p = launch.start([hollerix, listed], display="offscreen")
        if not wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0):
            checks.fail("popup: the check was never logged")
        p.send_signal(signal.SIGTERM)
        code = launch.finish(p)
        if code is None:
            checks.fail("popup: Hollerix did not end")
        else:
            expect("popup: exit status", code, 0)
        expect("popup: no command after the signal", os.path.exists(started), False)

        # Waiting for the next timed check after one that succeeded.
        listening = socket.socket()
        listening.bind(("127.0.0.1", 0))
        listening.listen(4)
        log = os.path.join(d, "waiting.log")
        listed = os.path.join(d, "waiting.hxl")
        with open(listed, "wb") as f:
            f.write(list_file([(1, b"127.0.0.1", listening.getsockname()[1])], log_file=log.encode()))
        p = launch.start([hollerix, listed], display="offscreen")
        if not wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0):
            checks.fail("waiting: the check was never logged")
        p.send_signal(signal.SIGTERM)
        code = launch.finish(p)
        if code is None:
            checks.fail("waiting: Hollerix did not end")
        else:
            expect("waiting: exit status", code, 0)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
