"""kestrix --set-password on a terminal: the password is asked for twice
without echo, the terminal is left as it was (also when Ctrl+C ends the
prompt), and the file gets the form the program writes.
Usage: password_prompt.py KESTRIX_NOX"""
import fcntl
import os
import pty
import select
import signal
import sys
import tempfile
import termios

import launch
from checks import Checks

KEY = b"0123456789"


def stored_form(password):
    return bytes(c ^ KEY[i % len(KEY)] for i, c in enumerate(password)).hex().upper()


def read_until(fd, marker, limit=10.0):
    seen = b""
    while marker not in seen:
        ready, _, _ = select.select([fd], [], [], limit)
        if not ready:
            raise TimeoutError(f"waited for {marker!r}, saw {seen!r}")
        try:
            chunk = os.read(fd, 1024)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        seen += chunk
    return seen


def session(nox, directory, answers):
    """Runs the command on a new terminal, typing each answer after its
    prompt; returns (exit status, what the terminal showed, echo still on)."""
    master, slave = pty.openpty()

    def controlling_terminal():
        # The terminal's Ctrl+C reaches only the session it controls.
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = launch.start([nox, "--set-password", "link1"], display=False, locale="C",
                     extra={"KESTRIX_SCRAMBLE_KEY": KEY.decode()}, stdin=slave, stdout=slave, stderr=slave,
                     cwd=directory, preexec_fn=controlling_terminal)
    shown = b""
    for prompt, answer in answers:
        shown += read_until(master, prompt)
        os.write(master, answer)
    code = launch.finish(p, timeout=10)
    ready, _, _ = select.select([master], [], [], 0.5)
    while ready:
        try:
            chunk = os.read(master, 1024)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        ready, _, _ = select.select([master], [], [], 0.2)
    echo = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    os.close(master)
    os.close(slave)
    return code, shown, echo


def main():
    nox = sys.argv[1]
    checks = Checks()

    expect = checks.expect

    with tempfile.TemporaryDirectory() as d:
        ini = os.path.join(d, "Kestrix.INI")
        with open(ini, "wb") as f:
            f.write(b"[Kestrix]\r\nRemoteHost1=ftp.example;\r\n")

        code, shown, echo = session(nox, d, [(b"Password for link 1", b"hunter2\n"), (b"Again: ", b"hunter2\n")])
        expect("exit", code, 0)
        expect("password not echoed", b"hunter2" in shown, False)
        expect("echo back on", echo, True)
        with open(ini, "rb") as f:
            expect("file", f.read(),
                   b"[Kestrix]\r\nRemoteHost1=ftp.example;\r\nPassword1=" + stored_form(b"hunter2").encode() + b";\r\n")

        with open(ini, "rb") as f:
            before = f.read()
        code, shown, echo = session(nox, d, [(b"Password for link 1", b"one\n"), (b"Again: ", b"two\n")])
        expect("mismatch exit", code, 2)
        expect("mismatch message", b"the two passwords differ" in shown, True)
        expect("mismatch echo back on", echo, True)

        code, shown, echo = session(nox, d, [(b"Password for link 1", b"half\x03")])
        expect("Ctrl+C ends it by SIGINT", code, -signal.SIGINT)
        expect("Ctrl+C echo back on", echo, True)
        with open(ini, "rb") as f:
            expect("file unchanged", f.read(), before)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
