"""`hollerix --check` of HTTP(S) targets against the tests' own server on
loopback (http_peer): status x keyword x time limit x certificate, a
redirect loop and hops, a redirect to plain HTTP, a stalled body and a
100 MB body read no further than the check needs.

Usage: http_checks.py HOLLERIX"""
import json
import sys
import tempfile

import launch
from checks import Checks
import http_peer


def main():
    hollerix = sys.argv[1]
    checks = Checks()
    expect = checks.expect
    with tempfile.TemporaryDirectory() as d:
        ca, plain, secure = http_peer.serve(d)
        base = f"http://127.0.0.1:{plain}"

        def tls(name, path="/status/200"):
            return f"https://127.0.0.1:{secure[name]}{path} ca_file={ca}"

        # (list line, ok, reason, status, certificate days)
        table = [
            (f"{base}/status/200", True, None, 200, None),
            (f"{base}/status/204", True, None, 204, None),
            (f"{base}/status/301", True, None, 301, None),
            (f"{base}/status/404", False, "status 404", 404, None),
            (f"{base}/status/503", False, "status 503", 503, None),
            (f"{base}/status/503 statuses=500-599", True, None, 503, None),
            (f"{base}/status/200 statuses=201", False, "status 200", 200, None),
            (f"{base}/body/all-OK keyword=OK", True, None, 200, None),
            (f"{base}/body/all-fine keyword=OK", False, "no 'OK' in the body", 200, None),
            (f"{base}/body/an-error keyword=error keyword_absent=yes", False, "'error' in the body", 200, None),
            (f"{base}/body/fine keyword=error keyword_absent=yes", True, None, 200, None),
            (f"{base}/status/503 keyword=OK", False, "status 503", 503, None),
            (f"{base}/late time_limit=1000", False, "timeout", None, None),
            (f"{base}/late time_limit=8000", True, None, 200, None),
            (f"{base}/loop", False, "too many redirects", 302, None),
            (f"{base}/hop/5", True, None, 200, None),
            (f"{base}/hop/6", False, "too many redirects", 302, None),
            (f"{base}/stall time_limit=1000", False, "timeout", 200, None),
            (f"{base}/big", True, None, 200, None),
            (f"{base}/big keyword=OK", False, "no 'OK' in the body", 200, None),
            (tls("good"), True, None, 200, 90),
            (tls("good", "/status/503"), False, "status 503", 503, 90),
            (tls("good", "/body/OK") + " keyword=OK", True, None, 200, 90),
            (tls("good", f"/to-http/{plain}"), False, "redirect to a less safe scheme", 302, 90),
            (tls("expired"), False, "certificate expired", None, -1),
            (tls("othername"), False, "certificate for another name", None, 90),
            (tls("selfsigned"), False, "certificate not trusted", None, 90),
            (tls("soon"), False, "certificate expires in 3 days", 200, 3),
            (tls("soon") + " cert_days=2", True, None, 200, 3),
            (tls("expired") + " verify=no", False, "certificate expired", 200, -1),
            (tls("othername") + " verify=no", True, None, 200, 90),
        ]
        text = "".join(f"http {line}\n" for line, *_ in table)
        code, out, err = launch.run([hollerix, "--check", "--format=json", "--parallel", "64", "-"],
                                    stdin=text.encode(), timeout=60, text=True)
        expect("exit", code, 1)
        expect("stderr", err, "")
        results = [json.loads(line) for line in out.splitlines()]
        expect("lines", len(results), len(table))
        for (line, ok, reason, status, days), got in zip(table, results):
            expect(f"{line}: kind", got["kind"], "http")
            expect(f"{line}: address", got["address"], line.split(" ")[0])
            expect(f"{line}: ok", got["ok"], ok)
            expect(f"{line}: reason", got["reason"], reason)
            expect(f"{line}: status", got["status"], status)
            expect(f"{line}: cert_days", got["cert_days"], days)
            expect(f"{line}: rtt_ms", got["rtt_ms"] is not None, ok)
        # Both 100 MB bodies end once the check has what it needs: far less
        # than one whole body is sent.
        expect("bodies read no further than needed", http_peer.Handler.big_sent < http_peer.BIG, True)

        # The text output names the reason as the JSON does.
        code, out, err = launch.run([hollerix, "--check", "-"], stdin=f"http {tls('soon')}\n".encode(),
                                    timeout=30, text=True)
        expect("text exit", code, 1)
        expect("text line", out, f"https://127.0.0.1:{secure['soon']}/status/200\t{secure['soon']}\tNo\t"
               "certificate expires in 3 days\tstatus 200, certificate 3 days\n")
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
