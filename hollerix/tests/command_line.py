"""Runs hollerix with command lines that need no window: --help and
--version print and exit 0 without a display; an unknown option is refused
with status 2 before any window opens, with a display or without.
Usage: command_line.py HOLLERIX"""
import re
import subprocess
import sys

import launch
from checks import Checks


def run(hollerix, args, display):
    # With a display a window would open on it, and the program would not end
    # by itself.
    return launch.run([hollerix] + args, display="offscreen" if display else False, timeout=20, text=True)


def main():
    hollerix = sys.argv[1]
    checks = Checks()

    def expect(what, ok, detail):
        if not ok:
            checks.fail(f"{what}: {detail!r}")

    for args in (["--help"], ["-h"]):
        code, out, err = run(hollerix, args, display=False)
        expect(f"{args} exit", code == 0, (code, err))
        expect(f"{args} usage", out.startswith("Usage: hollerix [FILE]\n") and "--check FILE" in out, out)
        # Every option the program takes is named in its help.
        for option in ("--check", "--format", "--parallel", "--no-log", "--export", "--import", "--help",
                       "--version"):
            expect(f"{args} names {option}", re.search(rf"(?m)^  (-\w, )?{option}\b", out), out)
    code, out, err = run(hollerix, ["--version"], display=False)
    expect("--version", (code, out) == (0, "Hollerix 1.0.0\n"), (code, out, err))

    for display in (False, True):
        try:
            code, out, err = run(hollerix, ["--frob", "list.hxl"], display)
        except subprocess.TimeoutExpired:
            checks.fail(f"unknown option (display={display}): the program did not end")
            continue
        expect(f"unknown option exit (display={display})", code == 2, (code, err))
        expect(f"unknown option message (display={display})",
               err == "hollerix: unknown option --frob\nTry 'hollerix --help'.\n", err)

    code, out, err = run(hollerix, [], display=False)
    expect("no display exit", code == 2, (code, err))
    expect("no display message", "no display" in err and err.count("\n") == 1, err)

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
