"""Hollerix list files written byte by byte, as an independent writer of the
format would, and what the tests that run the program on them share."""
import os
import socket
import struct
import zlib


def string(b):
    """A counted string: one length byte, or 0xFF and a 16-bit length, or
    0xFFFFFF and a 32-bit one."""
    if len(b) < 255:
        return bytes([len(b)]) + b
    if len(b) < 0xFFFE:
        return b"\xff" + struct.pack("<H", len(b)) + b
    return b"\xff\xff\xff" + struct.pack("<I", len(b)) + b


def list_file(targets, popup=1, sound=b"", command=b"", period=15, auto=0, log_mode=0, log_file=b"", added=None):
    """targets: (kind, address, port) or (kind, address, port, last_ok);
    added: (name, value) pairs for the block after the list, or None for a
    file in the original format."""
    out = b"\xff\xff\x00\x00\x09\x00CItemList"
    out += struct.pack("<i", popup) + string(sound) + string(command)
    out += struct.pack("<iii", period, auto, log_mode) + string(log_file)
    out += struct.pack("<H", len(targets))
    for i, target in enumerate(targets):
        kind, address, port = target[:3]
        ok = target[3] if len(target) > 3 else 0
        out += b"\xff\xff\x00\x00\x05\x00CItem" if i == 0 else b"\x03\x80"
        out += struct.pack("<ii", ok, kind) + string(address) + struct.pack("<i", port)
    if added:
        text = b"".join(b"%s=%d\n" % (k, v) for k, v in added)
        out += b"Hollerix" + struct.pack("<HI", 1, len(text)) + text + struct.pack("<I", zlib.crc32(text))
    return out


def icmp_allowed():
    """Whether this process may send ICMP echo requests at all."""
    if os.geteuid() == 0:
        return True
    try:
        with open("/proc/sys/net/ipv4/ping_group_range") as f:
            low, high = (int(x) for x in f.read().split())
    except OSError:
        return False
    return any(low <= g <= high for g in [os.getegid()] + os.getgroups())


def loopback_ports(backlog):
    """Two sockets on 127.0.0.1, to be kept open while the checks run: one
    listening (its connections are never accepted, so they stay queued, up
    to backlog) and one bound but not listening, so connects are refused.
    Returns (listening, closed, open_port, closed_port)."""
    listening = socket.socket()
    listening.bind(("127.0.0.1", 0))
    listening.listen(backlog)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    return listening, closed, listening.getsockname()[1], closed.getsockname()[1]
