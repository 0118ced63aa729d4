"""An HTTP(S) server of the tests' own on loopback, with a throw-away CA.

serve(directory) writes the CA and the server certificates into directory
and starts, on free ports of 127.0.0.1, one plain HTTP server and one HTTPS
server per certificate:

  good       signed by the CA for 127.0.0.x and localhost, 90 days and a half
  expired    signed by the CA, expired half a day ago
  othername  signed by the CA for another.invalid only
  selfsigned signed by itself for 127.0.0.x
  soon       signed by the CA, expires in 3 days and a half

Every server answers the same paths:

  /status/N          status N, body "OK"
  /body/TEXT         status 200, body TEXT
  /loop              a redirect to itself, for ever
  /hop/N             N redirects, then status 200 "OK"
  /stall             headers and a first chunk of the body, then nothing
  /big               a 100 MB body, sent as fast as it is read
  /late              status 200 after 3 seconds
  /to-http/PORT      a redirect to http://127.0.0.1:PORT/status/200

The program trusts the CA through SSL_CERT_FILE (Qt's OpenSSL backend reads
the default verify paths).
"""

import datetime
import http.server
import ipaddress
import os
import socket
import socketserver
import ssl
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

BIG = 100 * 1024 * 1024


def _name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def _certificate(subject_key, subject, issuer_key, issuer, not_before, not_after, sans, ca=False):
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer)
               .public_key(subject_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(not_before).not_valid_after(not_after)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if sans:
        builder = builder.add_extension(x509.SubjectAlternativeName(sans), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def _write(path, key, cert):
    with open(path + ".key", "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption()))
    with open(path + ".crt", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def make_certificates(directory):
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = _name("Hollerix test CA")
    ca = _certificate(ca_key, ca_name, ca_key, ca_name, now - day, now + 100 * day, None, ca=True)
    _write(os.path.join(directory, "ca"), ca_key, ca)
    local = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), x509.DNSName("localhost")]
    # Any 127.0.0.x, for the benchmark's 250 addresses.
    local += [x509.IPAddress(ipaddress.ip_address("127.0.0.%d" % i)) for i in range(2, 255)]
    table = {
        # Half a day off the whole days, so that the days left are the same
        # however long the test takes.
        "good": (now - day, now + 90.5 * day, local, True),
        "expired": (now - 30 * day, now - 0.5 * day, local, True),
        "othername": (now - day, now + 90.5 * day, [x509.DNSName("another.invalid")], True),
        "selfsigned": (now - day, now + 90.5 * day, local, False),
        "soon": (now - day, now + 3.5 * day, local, True),
    }
    for name, (before, after, sans, by_ca) in table.items():
        key = ec.generate_private_key(ec.SECP256R1())
        subject = _name(name)
        if by_ca:
            cert = _certificate(key, subject, ca_key, ca_name, before, after, sans)
        else:
            cert = _certificate(key, subject, key, subject, before, after, sans)
        _write(os.path.join(directory, name), key, cert)
    return os.path.join(directory, "ca.crt")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Bytes of /big bodies sent so far, by all servers.
    big_sent = 0
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def _answer(self, status, body=b"OK", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")[1:]
        head = parts[0] if parts else ""
        try:
            if head == "status":
                self._answer(int(parts[1]))
            elif head == "body":
                self._answer(200, "/".join(parts[1:]).encode())
            elif head == "loop":
                self._answer(302, b"", [("Location", "/loop")])
            elif head == "hop":
                left = int(parts[1])
                if left > 0:
                    self._answer(302, b"", [("Location", "/hop/%d" % (left - 1))])
                else:
                    self._answer(200)
            elif head == "to-http":
                self._answer(302, b"", [("Location", "http://127.0.0.1:%s/status/200" % parts[1])])
            elif head == "stall":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"x" * 10)
                self.wfile.flush()
                time.sleep(30)
            elif head == "big":
                self.send_response(200)
                self.send_header("Content-Length", str(BIG))
                self.end_headers()
                chunk = b"y" * 65536
                for _ in range(BIG // len(chunk)):
                    self.wfile.write(chunk)
                    with Handler.lock:
                        Handler.big_sent += len(chunk)
            elif head == "late":
                time.sleep(3)
                self._answer(200)
            else:
                self._answer(404, b"no such path")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024

    def handle_error(self, request, client_address):
        # A client that hangs up (the checks do, on purpose) is no error.
        pass


def _start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve(directory, host="127.0.0.1"):
    """Returns (ca_file, http_port, {certificate name: https port})."""
    ca_file = make_certificates(directory)
    http_port = _start(Server((host, 0), Handler))
    https = {}
    for name in ("good", "expired", "othername", "selfsigned", "soon"):
        server = Server((host, 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(directory, name + ".crt"), os.path.join(directory, name + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        https[name] = _start(server)
    return ca_file, http_port, https


if __name__ == "__main__":
    import sys
    import tempfile
    d = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp()
    ca, plain, secure = serve(d)
    print(ca, plain, " ".join("%s=%d" % kv for kv in secure.items()), flush=True)
    while True:
        time.sleep(3600)
