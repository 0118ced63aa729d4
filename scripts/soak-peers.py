"""Servers for scripts/soak.sh that come and go, on 127.0.0.1 only.

  soak-peers.py DIR FTP_PORT POP_PORT TARGET_BASE TARGET_COUNT

- FTP on FTP_PORT: greets, takes any login, answers PASV and EPSV, and takes
  STOR. Every upload is cut midway: after 64 KiB of data the server drops
  every connection and stays down for 20 to 40 s. Between uploads it also
  goes down now and then by itself.
- POP3 on POP_PORT: up for a minute or two with a mailbox whose count
  changes, then down (refused) or hung (accepts, never answers) for a while.
- TARGET_COUNT ports from TARGET_BASE: each minute about half of them listen
  and the rest refuse, a different half each time (the Hollerix targets).

Writes what happens, one line per event, to DIR/peers.log.
"""
import asyncio
import random
import sys
import time

directory, ftp_port, pop_port, target_base, target_count = (
    sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
HOST = "127.0.0.1"
CUT_AFTER = 64 * 1024
log_file = open(f"{directory}/peers.log", "a", buffering=1)


def log(text):
    log_file.write(time.strftime("%H:%M:%S ") + text + "\n")


class Flapping:
    """A listener that can be taken down, dropping every connection."""

    def __init__(self, name, port, handler):
        self.name, self.port, self.handler = name, port, handler
        self.server = None
        self.writers = set()
        self.hung = False

    async def up(self, hung=False):
        if self.server:
            return
        self.hung = hung
        self.server = await asyncio.start_server(self._serve, HOST, self.port, reuse_address=True)
        log(f"{self.name} up{' (hung)' if hung else ''}")

    async def down(self, why="down"):
        if not self.server:
            return
        self.server.close()
        for w in list(self.writers):
            w.transport.abort()
        self.writers.clear()
        await self.server.wait_closed()
        self.server = None
        log(f"{self.name} {why}")

    async def _serve(self, reader, writer):
        self.writers.add(writer)
        try:
            if self.hung:
                await reader.read()  # never answers; the client gives up
            else:
                await self.handler(self, reader, writer)
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.CancelledError):
            pass
        finally:
            self.writers.discard(writer)
            writer.transport.abort()


upload_cut = asyncio.Event()


async def ftp_session(peer, reader, writer):
    def send(line):
        writer.write(line.encode() + b"\r\n")

    send("220 soak FTP")
    data_server = None
    data_conn = asyncio.get_running_loop().create_future()

    async def accept_data(r, w):
        peer.writers.add(w)
        if not data_conn.done():
            data_conn.set_result((r, w))

    while True:
        line = await reader.readline()
        if not line:
            return
        cmd = line.decode("latin-1").strip().split(" ", 1)[0].upper()
        if cmd == "USER":
            send("331 password please")
        elif cmd == "PASS":
            send("230 logged in")
        elif cmd in ("PASV", "EPSV"):
            if data_server is None:
                data_server = await asyncio.start_server(accept_data, HOST, 0)
            port = data_server.sockets[0].getsockname()[1]
            if cmd == "PASV":
                send(f"227 Entering Passive Mode (127,0,0,1,{port >> 8},{port & 255})")
            else:
                send(f"229 Entering Extended Passive Mode (|||{port}|)")
        elif cmd == "STOR":
            send("150 go ahead")
            await writer.drain()
            r, w = await asyncio.wait_for(data_conn, 30)
            received = 0
            while received < CUT_AFTER:
                chunk = await r.read(16384)
                if not chunk:
                    break
                received += len(chunk)
            if received >= CUT_AFTER:
                log(f"ftp upload cut after {received} bytes")
                upload_cut.set()
                return
            send("226 stored")
        elif cmd == "QUIT":
            send("221 bye")
            await writer.drain()
            return
        elif cmd in ("TYPE", "NOOP", "MODE", "STRU"):
            send("200 ok")
        else:
            send("502 not here")
        await writer.drain()


async def ftp_life(peer):
    while True:
        await peer.up()
        try:
            await asyncio.wait_for(upload_cut.wait(), random.uniform(120, 300))
            upload_cut.clear()
            await peer.down("down (upload cut)")
        except asyncio.TimeoutError:
            await peer.down("down (flap)")
        await asyncio.sleep(random.uniform(20, 40))


mail_count = [3]


async def pop_session(peer, reader, writer):
    def send(line):
        writer.write(line.encode() + b"\r\n")

    send("+OK soak POP3 ready")
    while True:
        line = await reader.readline()
        if not line:
            return
        cmd = line.decode("latin-1").strip().split(" ", 1)[0].upper()
        if cmd in ("USER", "PASS", "NOOP", "RSET"):
            send("+OK")
        elif cmd == "STAT":
            send(f"+OK {mail_count[0]} {mail_count[0] * 170}")
        elif cmd == "QUIT":
            send("+OK bye")
            await writer.drain()
            return
        else:
            send("-ERR unknown command")
        await writer.drain()


async def pop_life(peer):
    while True:
        mail_count[0] = random.randint(0, 9)
        await peer.up()
        await asyncio.sleep(random.uniform(60, 150))
        await peer.down()
        if random.random() < 0.5:
            await peer.up(hung=True)
            await asyncio.sleep(random.uniform(60, 120))
            await peer.down("down (was hung)")
        else:
            await asyncio.sleep(random.uniform(30, 90))


async def target_life():
    async def nothing(reader, writer):
        writer.close()

    listening = {}
    while True:
        for i in range(target_count):
            port = target_base + i
            want = random.random() < 0.5
            if want and port not in listening:
                listening[port] = await asyncio.start_server(nothing, HOST, port, reuse_address=True)
            elif not want and port in listening:
                listening.pop(port).close()
        log(f"targets: {len(listening)} of {target_count} listening")
        await asyncio.sleep(60)


async def main():
    ftp = Flapping("ftp", ftp_port, ftp_session)
    pop = Flapping("pop", pop_port, pop_session)
    await asyncio.gather(ftp_life(ftp), pop_life(pop), target_life())


asyncio.run(main())
