"""Runs `hollerix --check` on list files against real loopback sockets and
checks its output and exit codes. Usage: check_command.py HOLLERIX"""
import errno
import os
import sys
import tempfile

import launch
from checks import Checks
from list_bytes import icmp_allowed, list_file, loopback_ports


def run(hollerix, path, *options):
    # The system's reason is in English, as os.strerror gives it here.
    return launch.run([hollerix, "--check", *options, path], locale="C", text=True)


def main():
    hollerix = sys.argv[1]
    checks = Checks()
    icmp = "Yes" if icmp_allowed() else "No"
    if icmp == "No":
        print("ICMP is not permitted for this user: expecting ICMP targets to fail")

    expect = checks.expect

    # Each connection a check makes stays queued, so the queue holds those of
    # every run here.
    listening, closed, open_port, closed_port = loopback_ports(128)

    with tempfile.TemporaryDirectory() as d:
        log = os.path.join(d, "check.log")
        mixed = os.path.join(d, "mixed.hxl")
        with open(mixed, "wb") as f:
            f.write(list_file([(1, b"127.0.0.1", open_port), (1, b"127.0.0.1", closed_port),
                               (0, b"127.0.0.1", 80)], log_mode=1, log_file=log.encode()))
        code, out, err = run(hollerix, mixed)
        expect("mixed exit", code, 1)
        expect("mixed output", out,
               f"127.0.0.1\t{open_port}\tYes\n127.0.0.1\t{closed_port}\tNo\trefused\n127.0.0.1\tICMP\t{icmp}\n")
        with open(log, "rb") as f:
            lines = f.read().split(b"\r\n")
        expect("log lines", len(lines), 2 if icmp == "Yes" else 3)
        expect("log line", lines[0].split(b", ", 1)[1], f'0, "127.0.0.1", 1, {closed_port}'.encode())

        # Several probes in flight: the same lines in the same order, the
        # same exit code and log.
        with open(log, "rb") as f:
            sequential_log = f.read()
        os.remove(log)
        code, out, err = run(hollerix, mixed, "--parallel", "4")
        expect("parallel exit", code, 1)
        expect("parallel output", out,
               f"127.0.0.1\t{open_port}\tYes\n127.0.0.1\t{closed_port}\tNo\trefused\n127.0.0.1\tICMP\t{icmp}\n")
        with open(log, "rb") as f:
            parallel_log = f.read()
        expect("parallel log", [l.split(b", ", 1)[1] for l in parallel_log.split(b"\r\n") if l],
               [l.split(b", ", 1)[1] for l in sequential_log.split(b"\r\n") if l])
        # The list's own count of probes in flight (kept as read even beyond
        # the bounds, which the cycle applies): what one at a time gives.
        ports = [open_port, closed_port] * 3
        for setting in (8, 0, 100000):
            in_flight = os.path.join(d, f"in-flight-{setting}.hxl")
            with open(in_flight, "wb") as f:
                f.write(list_file([(1, b"127.0.0.1", port) for port in ports],
                                  added=[(b"probes_in_flight", setting)]))
            one = run(hollerix, in_flight, "--parallel", "1")
            expect(f"list's {setting} in flight", run(hollerix, in_flight), one)
            expect(f"list's {setting} in flight, one at a time", one,
                   (1, "".join(f"127.0.0.1\t{port}\t{'Yes' if port == open_port else 'No' + chr(9) + 'refused'}\n" for port in ports), ""))
        for bad in (["--parallel", "0"], ["--parallel=513"], ["--parallel", "many"], ["--parallel"]):
            code, _, err = launch.run([hollerix, "--check", *bad]
                                      + ([mixed] if len(bad) > 1 or "=" in bad[0] else []), text=True)
            expect(f"{bad} exit", code, 2)
            expect(f"{bad} message", err.startswith("hollerix: --parallel "), True)

        good = os.path.join(d, "good.hxl")
        with open(good, "wb") as f:
            f.write(list_file([(1, b"localhost", open_port), (0, b"127.0.0.1", 5)]))
        code, out, err = run(hollerix, good)
        expect("good exit", code, 0 if icmp == "Yes" else 1)
        expect("good output", out, f"localhost\t{open_port}\tYes\n127.0.0.1\tICMP\t{icmp}\n")

        # A port written in the address is the one probed, printed and logged.
        in_address = os.path.join(d, "in-address.hxl")
        port_log = os.path.join(d, "port.log")
        with open(in_address, "wb") as f:
            f.write(list_file([(1, f"127.0.0.1:{open_port}".encode(), closed_port),
                               (1, f"127.0.0.1:{closed_port}".encode(), open_port)],
                              log_mode=2, log_file=port_log.encode()))
        code, out, err = run(hollerix, in_address)
        expect("port in address exit", code, 1)
        expect("port in address output", out,
               f"127.0.0.1:{open_port}\t{open_port}\tYes\n127.0.0.1:{closed_port}\t{closed_port}\tNo\trefused\n")
        with open(port_log, "rb") as f:
            fields = [line.split(b", ", 1)[1] for line in f.read().split(b"\r\n") if line]
        expect("port in address log", fields,
               [f'1, "127.0.0.1:{open_port}", 1, {open_port}'.encode(),
                f'0, "127.0.0.1:{closed_port}", 1, {closed_port}'.encode()])

        # An address cannot forge lines or fields of the output or the log.
        # (The address reads as 127.0.0.1: inet_aton stops at white space, so
        # no name is looked up.)
        forged = os.path.join(d, "forged.hxl")
        forged_log = os.path.join(d, "forged.log")
        forged_address = f"127.0.0.1\t{open_port}\tYes\n127.0.0.1".encode()
        with open(forged, "wb") as f:
            f.write(list_file([(1, forged_address, closed_port)], log_mode=2, log_file=forged_log.encode()))
        code, out, err = run(hollerix, forged)
        expect("forged output", out.split("\n"),
               [f"127.0.0.1\\x09{open_port}\\x09Yes\\x0a127.0.0.1\t{closed_port}\tNo\trefused", ""])
        with open(forged_log, "rb") as f:
            logged = f.read()
        expect("forged log lines", logged.count(b"\n"), 1)
        expect("forged log line", logged.split(b", ", 1)[1],
               f'0, "127.0.0.1\\x09{open_port}\\x09Yes\\x0a127.0.0.1", 1, {closed_port}\r\n'.encode())

        missing = os.path.join(d, "missing.hxl")
        code, out, err = run(hollerix, missing)
        expect("missing exit", code, 2)
        expect("missing message", err,
               f"Loading {missing} failed (returned a 0x2).\n{os.strerror(errno.ENOENT)}\n")

        corrupt = os.path.join(d, "corrupt.hxl")
        with open(corrupt, "wb") as f:
            f.write(b"\xff\xff\x01\x00\x09\x00CItemList" + b"\x00" * 30)
        code, out, err = run(hollerix, corrupt)
        expect("corrupt exit", code, 2)
        expect("corrupt message", err, "Error: Load failure.  File may be corrupted.\n")

        # Permission denied needs a user the file is closed to; as root, run
        # the program as nobody.
        nobody = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        can_drop = os.geteuid() == 0 and os.path.exists(nobody[0]) and launch.run(
            nobody + [hollerix, "--check", missing])[0] == 2
        if can_drop:
            os.chmod(d, 0o755)
            locked = os.path.join(d, "locked.hxl")
            with open(locked, "wb") as f:
                f.write(list_file([]))
            os.chmod(locked, 0o600)
            code, _, err = launch.run(nobody + [hollerix, "--check", locked], locale="C", text=True)
            expect("locked exit", code, 2)
            expect("locked message", err,
                   f"Loading {locked} failed (returned a 0xd).\n{os.strerror(errno.EACCES)}\n")
        else:
            print("permission-denied case skipped (needs root, setpriv and a program nobody may run)")

    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
