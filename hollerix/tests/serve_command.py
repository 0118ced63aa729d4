"""hollerix --serve as a scraper meets it: /metrics (read by the OpenMetrics
parser of python3-prometheus-client and by promtool), /probe with a known,
an unknown and a missing target, other paths and methods, a request with a
10 MB body and one with 10 MB of headers refused, a client that trickles
its headers cut off, the alert command of a failed cycle, basic
authentication (right, wrong, no credentials) over TLS, and SIGTERM.
Usage: serve_command.py HOLLERIX"""
import base64
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

import launch
from list_bytes import list_file, loopback_ports

failures = []


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}" if detail else what)
        print("FAIL:", failures[-1])


def serve(hollerix, args, work, extra=None):
    """Starts the exporter on a free port; returns (process, port, scheme)."""
    err = open(os.path.join(work, "stderr-%d" % len(os.listdir(work))), "wb")
    p = launch.start([hollerix, "--serve", *args], display=False, extra=extra, stdout=subprocess.PIPE, stderr=err)
    line = p.stdout.readline().decode()
    # "hollerix: serving http://127.0.0.1:PORT/metrics"
    if "serving " not in line:
        raise SystemExit(f"no serving line: {line!r}")
    url = line.split("serving ", 1)[1].strip()
    scheme, rest = url.split("://")
    port = int(rest.split("/")[0].rsplit(":", 1)[1])
    return p, port, scheme, err.name


def get(port, path, method="GET", headers=None, context=None):
    if context:
        c = http.client.HTTPSConnection("127.0.0.1", port, timeout=20, context=context)
    else:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    c.request(method, path, headers=headers or {})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, dict(r.getheaders()), body


def wait_for_cycle(port, context=None, headers=None):
    """Polls /metrics until the first cycle is in it."""
    for _ in range(200):
        status, _, body = get(port, "/metrics", headers=headers, context=context)
        if status == 200 and b"\nhollerix_last_cycle_timestamp_seconds " in body:
            return body
        time.sleep(0.05)
    return b""


def samples(text):
    """name -> {labels tuple: value}, from the independent parser."""
    from prometheus_client.openmetrics.parser import text_string_to_metric_families
    out = {}
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            out.setdefault(s.name, {})[tuple(sorted(s.labels.items()))] = s.value
    return out


def stop(p, what):
    p.send_signal(signal.SIGTERM)
    code = launch.finish(p, timeout=10)
    expect(f"{what}: SIGTERM ends it with status 0", code == 0, code)


def plain(hollerix, work):
    listening, closed, open_port, closed_port = loopback_ports(16)
    alerted = os.path.join(work, "alerted")
    listed = os.path.join(work, "list.hxl")
    # A sound server of the user's (its socket) and its player, which
    # records what it was given.
    runtime = os.path.join(work, "runtime")
    os.makedirs(os.path.join(runtime, "pulse"), mode=0o700)
    open(os.path.join(runtime, "pulse", "native"), "wb").close()
    bin_dir = os.path.join(work, "bin")
    os.mkdir(bin_dir)
    played = os.path.join(work, "played")
    with open(os.path.join(bin_dir, "paplay"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\n" % played)
    os.chmod(os.path.join(bin_dir, "paplay"), 0o755)
    with open(listed, "wb") as f:
        f.write(list_file([(1, b"127.0.0.1", open_port), (1, b"127.0.0.1", closed_port)], popup=1,
                          sound=b"/sounds/a lert.wav", command=b"touch " + alerted.encode()))
    p, port, scheme, err = serve(hollerix, ["127.0.0.1:0", listed], work,
                                 extra={"XDG_RUNTIME_DIR": runtime,
                                        "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
    try:
        expect("plain HTTP without a web configuration", scheme == "http", scheme)
        body = wait_for_cycle(port)
        expect("/metrics holds the first cycle", body, body)
        found = samples(body.decode())
        success = found.get("hollerix_probe_success", {})
        key = lambda p_: (("address", "127.0.0.1"), ("kind", "tcp"), ("port", str(p_)))
        expect("the open port succeeded", success.get(key(open_port)) == 1.0, success)
        expect("the closed port failed", success.get(key(closed_port)) == 0.0, success)
        expect("hollerix_targets is the list's count", found.get("hollerix_targets", {}).get(()) == 2.0, found)
        expect("hollerix_cycle_duration_seconds is there",
               found.get("hollerix_cycle_duration_seconds", {}).get((), -1) >= 0, found)
        stamp = found.get("hollerix_last_cycle_timestamp_seconds", {}).get((), 0)
        expect("the cycle's time stamp is now", abs(stamp - time.time()) < 3600, stamp)
        status, headers, _ = get(port, "/metrics")
        expect("/metrics is OpenMetrics", headers.get("Content-Type", "").startswith("application/openmetrics-text"),
               headers)
        promtool = shutil.which("promtool")
        if promtool:
            r = subprocess.run([promtool, "check", "metrics"], input=body, capture_output=True, timeout=30)
            expect("promtool check metrics is clean", r.returncode == 0 and not r.stdout.strip(),
                   (r.returncode, r.stdout, r.stderr))

        # /probe: the target checked now.
        table = [
            ("an open target", f"/probe?address=127.0.0.1&port={open_port}&kind=tcp", 200, 1.0),
            ("a closed target", f"/probe?address=127.0.0.1&port={closed_port}&kind=tcp", 200, 0.0),
            ("a target not in the list", "/probe?address=127.0.0.2&port=1&kind=tcp", 404, b"no such target"),
            ("no address", f"/probe?port={open_port}&kind=tcp", 400, b"missing parameter: address"),
            ("no kind", f"/probe?address=127.0.0.1&port={open_port}", 400, b"missing parameter: kind"),
            ("no port for tcp", "/probe?address=127.0.0.1&kind=tcp", 400, b"missing parameter: port"),
            ("another path", "/nothing-here", 404, b"Not found"),
            ("the index page", "/", 200, b'href="/metrics"'),
        ]
        for what, path, want, then in table:
            status, headers, body = get(port, path)
            expect(f"/probe with {what}: status", status == want, (status, body))
            if isinstance(then, float):
                got = samples(body.decode()).get("hollerix_probe_success", {})
                expect(f"/probe with {what}: success", list(got.values()) == [then], body)
            else:
                expect(f"{what}: the answer says why", then in body, body)
        status, headers, _ = get(port, "/metrics", method="POST")
        expect("POST is refused with 405", status == 405 and "GET" in headers.get("Allow", ""), (status, headers))
        status, _, _ = get(port, "/metrics", method="DELETE")
        expect("DELETE is refused with 405", status == 405, status)

        # A 10 MB body is refused before it is read; so are 10 MB of headers.
        for what, head, rest in (
            ("a 10 MB body", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n", b"x" * 10485760),
            ("10 MB of headers", b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: ", b"y" * 10485760),
        ):
            s = socket.create_connection(("127.0.0.1", port), timeout=20)
            s.sendall(head)
            try:
                s.sendall(rest)
            except OSError:
                pass  # cut off while sending: refused
            answer = b""
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            except OSError:
                pass
            s.close()
            code = int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.") else 0
            expect(f"{what} is refused", code in (0, 413, 414, 431) and not b"hollerix_probe_success" in answer,
                   answer[:200])

        # A client that sends a header byte every half second is cut off.
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ")
        s.settimeout(0.5)
        cut = False
        for _ in range(80):  # 40 s: four times the exporter's deadline
            try:
                if s.recv(4096) == b"":
                    cut = True
                    break
            except socket.timeout:
                pass
            except OSError:
                cut = True
                break
            try:
                s.sendall(b"a")
            except OSError:
                cut = True
                break
        s.close()
        expect("a trickling request is cut off", cut)
        status, _, _ = get(port, "/metrics")
        expect("it still serves after those", status == 200, status)
    finally:
        stop(p, "plain")
        listening.close()
        closed.close()
    expect("the failed cycle ran the list's alert command", os.path.exists(alerted))
    for _ in range(100):
        if os.path.exists(played) and open(played, "rb").read().endswith(b"\n"):
            break
        time.sleep(0.05)
    sound = open(played, "rb").read() if os.path.exists(played) else b""
    expect("the failed cycle played the list's sound through the sound server's player",
           sound == b"--\n/sounds/a lert.wav\n", sound)
    text = open(err, "rb").read()
    expect("the message box's text went to standard error", b"One or more connection failed!" in text, text)


# bcrypt of "U*U" with salt C..., a published test vector of the algorithm.
HASH = b"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"


def secured(hollerix, work):
    listening, closed, open_port, _ = loopback_ports(16)
    listed = os.path.join(work, "secured.hxl")
    with open(listed, "wb") as f:
        f.write(list_file([(1, b"127.0.0.1", open_port)], popup=0))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    os.path.join(work, "key.pem"), "-out", os.path.join(work, "cert.pem"), "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True)
    config = os.path.join(work, "web.yml")
    with open(config, "wb") as f:
        f.write(b"# the exporter's web configuration\n"
                b"tls_server_config:\n  cert_file: cert.pem\n  key_file: \"key.pem\"\n"
                b"basic_auth_users:\n  prom: " + HASH + b"\n")
    p, port, scheme, _ = serve(hollerix, ["--web-config", config, "--interval", "1", "127.0.0.1:0", listed], work)
    context = ssl.create_default_context(cafile=os.path.join(work, "cert.pem"))
    try:
        expect("HTTPS with a certificate in the web configuration", scheme == "https", scheme)
        auth = lambda user, password: {"Authorization": "Basic " + base64.b64encode(
            f"{user}:{password}".encode()).decode()}
        table = [
            ("no credentials", {}, 401),
            ("a wrong password", auth("prom", "U*V"), 401),
            ("an unknown user", auth("other", "U*U"), 401),
            ("the right password", auth("prom", "U*U"), 200),
            ("the right password again", auth("prom", "U*U"), 200),
            ("a wrong one after it", auth("prom", "wrong"), 401),
        ]
        for what, headers, want in table:
            status, answer_headers, _ = get(port, "/metrics", headers=headers, context=context)
            expect(f"TLS and basic auth, {what}", status == want, status)
            if want == 401:
                expect(f"{what}: the answer asks for basic auth",
                       answer_headers.get("WWW-Authenticate", "").startswith("Basic "), answer_headers)
        body = wait_for_cycle(port, context=context, headers=auth("prom", "U*U"))
        expect("the secured /metrics holds the cycle", b"hollerix_probe_success{" in body, body)
        try:
            get(port, "/metrics")
            plain_answered = True
        except (OSError, http.client.HTTPException):
            plain_answered = False
        expect("plain HTTP gets no answer from the TLS port", not plain_answered)
    finally:
        stop(p, "secured")
        listening.close()
        closed.close()

    # A web configuration that is wrong stops the start.
    for what, text in (("an unknown setting", b"basic_auth_users:\n  a: " + HASH + b"\nclient_ca: x\n"),
                       ("a password that is no bcrypt hash", b"basic_auth_users:\n  a: secret\n"),
                       ("a certificate without a key", b"tls_server_config:\n  cert_file: cert.pem\n")):
        with open(config, "wb") as f:
            f.write(text)
        code, out, err = launch.run([hollerix, "--serve", "--web-config", config, "127.0.0.1:0", listed],
                                    display=False, timeout=20)
        expect(f"a web configuration with {what} is refused", code == 2 and b"web.yml" in err, (code, err))


def main():
    hollerix = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        plain(hollerix, work)
        secured(hollerix, work)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
