#!/usr/bin/python3
"""A check-ip web server: answers each GET with the address the request
came from, as the public check-ip services do.

    checkip.py HOST PORT [CERT KEY]

With CERT and KEY it speaks HTTPS. Paths other than / serve the tests:
/say/TEXT answers TEXT, /html answers the address inside a small page,
/silent accepts and never answers, /big answers a megabyte, /status/N
answers status N.
"""

import http.server
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.client_address[0], fmt % args))

    def answer(self, body, status=200, kind="text/plain"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urllib.parse.unquote(self.path)
        client = self.client_address[0]
        if path == "/":
            self.answer(client + "\n")
        elif path.startswith("/say/"):
            self.answer(path[len("/say/"):])
        elif path == "/html":
            self.answer("<html><head><title>Current IP Check</title></head>"
                        "<body>Current IP Address: %s</body></html>\n" % client, kind="text/html")
        elif path == "/silent":
            time.sleep(3600)
        elif path == "/big":
            self.answer(b"1" * (1024 * 1024))
        elif path.startswith("/status/"):
            self.answer("status\n", status=int(path[len("/status/"):]))
        else:
            self.answer("not here\n", status=404)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    server = Server((host, port), Handler)
    if len(sys.argv) == 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
