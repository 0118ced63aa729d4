"""Runs `hollerix --export` and `hollerix --import` without a display: a list
file of 1,000 targets with every setting set, written here byte by byte,
exported and imported again, gives the same bytes; a wrong text is refused
with its line. Usage: list_text_command.py HOLLERIX"""
import os
import subprocess
import sys
import tempfile

import launch
from checks import Checks
from list_bytes import list_file


def main():
    hollerix = sys.argv[1]
    checks = Checks()
    def run(*args, stdin=None, timeout=60):
        # No display of any kind.
        return launch.run([hollerix, *args], display=False, stdin=stdin, timeout=timeout)

    expect = checks.expect

    every_byte = bytes(range(256))
    awkward = [b"", b" ", b"a b", b'"q"', b"back\\slash", b"#x", b"last_ok=1", b"tab\there",
               b"line\nbreak\r", b"\xe9\xff 8-bit", b"h\xc3\xa9", b"x" * 254, b"y" * 255, every_byte]
    targets = []
    for i in range(1000):
        address = awkward[i] if i < len(awkward) else b"host-%d.test" % i
        targets.append(([0, 1, 7][i % 3], address, [80, 443, 65616, -1][i % 4], [0, 1, 0, -7][i % 4]))
    settings = (0, b"/usr/share/sounds/\xe9t\xc3\xa9.wav", b'notify-send "link down" \\n\tnow', 100000, 1, 1,
                b" /var/log/hollerix \"x\".log")
    added = [(b"alert_after", 3), (b"notify_recovery", 1), (b"log_rtt", 1), (b"probes_in_flight", 8)]

    with tempfile.TemporaryDirectory() as d:
        defaults = (1, b"", b"", 15, 0, 0, b"")
        for name, data, count in (("every-setting.hxl", list_file(targets, *settings, added=added), 1000),
                                  ("original-format.hxl", list_file(targets[:3], *defaults), 3),
                                  ("empty.hxl", list_file([], *defaults), 0)):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            code, text, err = run("--export", path)
            expect(f"{name} export exit", (code, err), (0, b""))
            # The settings as key = value, then one target a line.
            body = [line for line in text.split(b"\n") if line and not line.startswith(b"#")]
            expect(f"{name} export lines", len(body), 11 + count)
            expect(f"{name} settings", [line.split(b" ")[1] for line in body[:11]], [b"="] * 11)
            text_path = os.path.join(d, name + ".txt")
            with open(text_path, "wb") as f:
                f.write(text)
            out = os.path.join(d, "again-" + name)
            code, _, err = run("--import", text_path, out)
            expect(f"{name} import exit", (code, err), (0, b""))
            with open(out, "rb") as f:
                expect(f"{name} bytes after export and import", f.read() == data, True)
            # From standard input too.
            out2 = os.path.join(d, "stdin-" + name)
            code, _, err = run("--import", "-", out2, stdin=text)
            expect(f"{name} import from stdin exit", (code, err), (0, b""))
            with open(out2, "rb") as f:
                expect(f"{name} bytes through stdin", f.read() == data, True)

        bad = os.path.join(d, "bad.txt")
        with open(bad, "wb") as f:
            f.write(b"period = 5\ntcp host 80\nperiod = 6\n")
        target = os.path.join(d, "never.hxl")
        code, out, err = run("--import", bad, target)
        expect("bad text exit", code, 2)
        expect("bad text names its line", err.decode().startswith(f"hollerix: {bad}:3: "), True)
        expect("bad text writes nothing", os.path.exists(target), False)

        missing = os.path.join(d, "missing.hxl")
        code, out, err = run("--export", missing)
        expect("export missing exit", (code, out), (2, b""))
        expect("export missing message", err.decode().splitlines()[0],
               f"Loading {missing} failed (returned a 0x2).")
        code, out, err = run("--import", os.path.join(d, "missing.txt"), target)
        expect("import missing exit", code, 2)
        code, out, err = run("--import", bad)
        expect("import with one argument exit", code, 2)

        # A pipe as the list file is refused at once (no reader ever comes),
        # with the reason; nothing is left beside it.
        good_text = os.path.join(d, "good.txt")
        with open(good_text, "wb") as f:
            f.write(b"period = 5\n")
        pipe = os.path.join(d, "pipe.hxl")
        os.mkfifo(pipe)
        try:
            code, out, err = run("--import", good_text, pipe, timeout=20)
        except subprocess.TimeoutExpired:
            code, out, err = None, b"", b"(did not end)"
        expect("import onto a pipe", (code, err.decode()),
               (2, f"Saving {pipe} refused: it is a named pipe (FIFO), and a list is saved only as a regular file.\n"))
        expect("import onto a pipe leaves nothing", sorted(n for n in os.listdir(d) if n.startswith(".pipe")), [])

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
