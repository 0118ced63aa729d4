"""Scripted FTP and POP3 servers on loopback for the golden sessions.

Each answers the same words every time, so that a session's log, page and
settings come out the same bytes on every run. The FTP server keeps what
was uploaded, in order.
"""
import socket
import socketserver
import threading


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)
        self.uploads = []  # (remote name, bytes), in the order they came
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server_address[1]

    def stop(self):
        self.shutdown()
        self.server_close()


class _Lines(socketserver.StreamRequestHandler):
    def say(self, text):
        self.wfile.write(text.encode("latin-1") + b"\r\n")
        self.wfile.flush()

    def commands(self):
        for raw in self.rfile:
            line = raw.rstrip(b"\r\n").decode("latin-1")
            verb, _, arg = line.partition(" ")
            yield verb.upper(), arg


class _FtpHandler(_Lines):
    def handle(self):
        self.say("220 golden FTP ready")
        passive = None
        for verb, arg in self.commands():
            if verb == "USER":
                self.say("331 Password please")
            elif verb == "PASS":
                self.say("230 Logged on")
            elif verb == "TYPE":
                self.say("200 Type set")
            elif verb == "EPSV":
                passive = socket.create_server(("127.0.0.1", 0))
                self.say("229 Entering Extended Passive Mode (|||%d|)" % passive.getsockname()[1])
            elif verb == "PASV":
                passive = socket.create_server(("127.0.0.1", 0))
                port = passive.getsockname()[1]
                self.say("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
            elif verb == "STOR" and passive is not None:
                self.say("150 Send the data")
                conn, _ = passive.accept()
                data = b""
                with conn:
                    while True:
                        chunk = conn.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                passive.close()
                passive = None
                self.server.uploads.append((arg, data))
                self.say("226 Transfer complete")
            elif verb == "QUIT":
                self.say("221 Bye")
                return
            else:
                self.say("502 Not here")


class _PopHandler(_Lines):
    def handle(self):
        self.say("+OK golden POP3 ready")
        for verb, _ in self.commands():
            if verb in ("USER", "PASS"):
                self.say("+OK")
            elif verb == "STAT":
                self.say("+OK 3 4711")
            elif verb == "QUIT":
                self.say("+OK Bye")
                return
            else:
                self.say("-ERR Not here")


def ftp_server():
    return _Server(_FtpHandler)


def pop_server():
    return _Server(_PopHandler)
