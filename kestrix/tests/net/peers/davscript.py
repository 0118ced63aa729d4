#!/usr/bin/python3
"""A WebDAV server that misbehaves on purpose, for what nginx will not do.

    davscript.py HOST PORT ROOT USER PASSWORD

Basic authentication with USER/PASSWORD on every request. The first folder
of the path chooses the manners:
  /ok/        PUT (201) and MOVE (201) into ROOT/ok, as a server should
  /nomove/    PUT stored, MOVE answered 405: the client puts the target itself
  /full/      PUT answered 507 Insufficient Storage
  /missing/   PUT answered 404 Not Found
  /redirect/  PUT answered 302 Found to /ok/ (a client must not follow it)
  /bigerror/  PUT answered 500 with a body of 10 MB
  /stall/     PUT read, then never answered
  /cut/       PUT: the connection closed after 1000 bytes of the body
Every request line is appended to ROOT/requests.log.
"""

import base64
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

HOST, PORT, ROOT, USER, PASSWORD = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
EXPECTED = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with LOCK, open(os.path.join(ROOT, "requests.log"), "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization") is not None))

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def read_body(self, limit=None):
        length = int(self.headers.get("Content-Length", "0"))
        if limit is not None:
            return self.rfile.read(min(limit, length))
        return self.rfile.read(length)

    def local(self, path):
        parts = [p for p in unquote(urlsplit(path).path).split("/") if p]
        return os.path.join(ROOT, *parts)

    def authorized(self):
        self.record()
        if self.headers.get("Authorization") == EXPECTED:
            return True
        if self.command == "PUT":
            self.read_body()
        self.answer(401, b"no", [("WWW-Authenticate", 'Basic realm="davscript"')])
        return False

    def mode(self):
        parts = [p for p in urlsplit(self.path).path.split("/") if p]
        return parts[0] if parts else ""

    def do_OPTIONS(self):
        if self.authorized():
            self.answer(200, headers=[("DAV", "1"), ("Allow", "OPTIONS, PUT, MOVE, DELETE")])

    def do_PUT(self):
        if not self.authorized():
            return
        mode = self.mode()
        if mode == "cut":
            self.read_body(1000)
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if mode == "stall":
            self.read_body()
            time.sleep(3600)
            return
        body = self.read_body()
        if mode == "full":
            self.answer(507, b"full")
        elif mode == "missing":
            self.answer(404)
        elif mode == "redirect":
            self.answer(302, headers=[("Location", "/ok/moved.html")])
        elif mode == "bigerror":
            self.answer(500, b"x" * (10 * 1024 * 1024))
        else:
            path = self.local(self.path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
            self.answer(201)

    def do_MOVE(self):
        if not self.authorized():
            return
        if self.mode() == "nomove":
            self.answer(405)
            return
        destination = self.local(self.headers.get("Destination", ""))
        os.replace(self.local(self.path), destination)
        self.answer(201)

    def do_DELETE(self):
        if not self.authorized():
            return
        try:
            os.remove(self.local(self.path))
            self.answer(204)
        except FileNotFoundError:
            self.answer(404)


ThreadingHTTPServer.daemon_threads = True
ThreadingHTTPServer((HOST, PORT), Handler).serve_forever()
