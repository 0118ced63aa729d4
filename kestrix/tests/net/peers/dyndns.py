#!/usr/bin/python3
"""A dyndns2 provider for the tests: answers GET /nic/update as the
providers do, and records every request it gets.

    dyndns.py HOST PORT CERT KEY LOG

Speaks HTTPS, or plain HTTP when CERT is "-". The account is dyn / dyn-s3cret (basic authentication);
wrong credentials answer badauth. Each hostname's first label chooses the
answer for that name: "good..." (good and the address), "nochg...",
a reply code ("badauth", "notfqdn", "nohost", "numhost", "abuse",
"badagent", "dnserr", "911", "donator" for !donator), "garbage" (bytes
that are no reply code). The first name alone chooses what the request
gets when it starts with "status" + a number (that HTTP status),
"stall" (no answer), "big" (a 10 MB body) or "redirect" (a 302 to
another path). Each request is a JSON line in LOG: path, query, user,
user agent.
"""

import base64
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

USER, PASSWORD = "dyn", "dyn-s3cret"
CODES = {"badauth", "notfqdn", "nohost", "numhost", "abuse", "badagent", "dnserr", "911"}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.client_address[0], fmt % args))

    def answer(self, body, status=200, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        user = None
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            try:
                user, _, password = base64.b64decode(auth[6:]).decode().partition(":")
            except Exception:
                user, password = None, None
        else:
            password = None
        with lock:
            with open(self.server.log, "a") as f:
                f.write(json.dumps({"path": url.path, "query": query, "user": user,
                                    "agent": self.headers.get("User-Agent", "")}) + "\n")
        names = query.get("hostname", [""])[0].split(",")
        first = names[0].split(".")[0]
        if first.startswith("status") and first[6:].isdigit():
            return self.answer("status\n", status=int(first[6:]))
        if first == "stall":
            time.sleep(3600)
            return
        if first == "big":
            return self.answer(b"good " * (2 * 1024 * 1024))
        if first == "redirect":
            return self.answer("moved\n", status=302, headers=[("Location", "/elsewhere")])
        if url.path != "/nic/update":
            return self.answer("not here\n", status=404)
        if user != USER or password != PASSWORD:
            return self.answer("badauth\n")
        ip = query.get("myip", [""])[0]
        lines = []
        for name in names:
            label = name.split(".")[0]
            if label.startswith("good"):
                lines.append("good " + ip)
            elif label.startswith("nochg"):
                lines.append("nochg " + ip)
            elif label == "donator":
                lines.append("!donator")
            elif label in CODES:
                lines.append(label)
            elif label == "garbage":
                lines.append("\x00\x1b[31mok")
            else:
                lines.append("nohost")
        self.answer("\n".join(lines) + "\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    host, port, cert, key, log = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    server = Server((host, port), Handler)
    server.log = log
    if cert != "-":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
