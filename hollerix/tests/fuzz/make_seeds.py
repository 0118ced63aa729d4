"""Writes the seed corpus for the list-reader fuzzer (run once; the files are
committed). Usage: make_seeds.py DIR"""
import os
import struct
import sys
import zlib

LIST = b"\xff\xff\x00\x00\x09\x00CItemList"
ITEM = b"\xff\xff\x00\x00\x05\x00CItem"


def s(b):
    return bytes([len(b)]) + b


def settings(sound=b"", command=b"", log=b"", popup=1, period=15, auto=0, mode=0):
    return struct.pack("<i", popup) + s(sound) + s(command) + struct.pack("<iii", period, auto, mode) + s(log)


def fields(kind, address, port, ok=0):
    return struct.pack("<ii", ok, kind) + s(address) + struct.pack("<i", port)


def added(text):
    """The block of added settings behind the list object."""
    return b"Hollerix" + struct.pack("<HI", 1, len(text)) + text + struct.pack("<I", zlib.crc32(text))


def checks(records):
    """The block of the targets' checks behind the list (and its settings)."""
    return b"HxChecks" + struct.pack("<HI", 1, len(records)) + records + struct.pack("<I", zlib.crc32(records))


def record(index, *fields):
    return struct.pack("<IH", index, len(fields)) + b"".join(struct.pack("<HI", k, len(v)) + v for k, v in fields)


seeds = {
    "worked-example": LIST + settings() + b"\x01\x00" + ITEM + fields(0, b"192.0.2.1", 80),
    "empty-list": LIST + settings() + b"\x00\x00",
    "three-targets": LIST + settings(b"a.wav", b"cmd x", b"l.log", 0, 1, 1, 2) + b"\x03\x00" + ITEM
    + fields(0, b"h1", 1, 1) + b"\x03\x80" + fields(1, b"h2", 2) + b"\x03\x80" + fields(1, b"h3", 65616),
    "wide-string": LIST + struct.pack("<i", 1) + b"\xff\xfe\xff\x02\x41\x00\xac\x20" + s(b"")
    + struct.pack("<iii", 15, 0, 0) + s(b"") + b"\x00\x00",
    "long-prefix": LIST + struct.pack("<i", 1) + b"\xff\xff\x00" + b"x" * 255 + s(b"")
    + struct.pack("<iii", 15, 0, 0) + b"\xff\xff\xff\x00\x01\x00\x00" + b"y" * 256 + b"\x00\x00",
    "references": LIST + settings() + b"\xff\xff\x03\x00\x00\x00" + ITEM + fields(0, b"a", 1)
    + b"\x04\x00" + b"\xff\x7f\x03\x00\x00\x80" + fields(1, b"b", 2),
    "big-reference": LIST + settings() + b"\x02\x00" + ITEM + fields(0, b"a", 1) + b"\xff\x7f\x04\x00\x00\x00",
    "no-object": b"\x00\x00",
    "schema-1": b"\xff\xff\x01\x00\x09\x00CItemList" + settings() + b"\x00\x00",
    "added-settings": LIST + settings() + b"\x01\x00" + ITEM + fields(1, b"h", 80)
    + added(b"alert_after=3\nnotify_recovery=1\nlog_rtt=1\nprobes_in_flight=8\n"),
    "target-checks": LIST + settings() + b"\x02\x00" + ITEM + fields(1, b"example.org", 443) + b"\x03\x80"
    + fields(0, b"10.0.0.1", 80) + checks(record(0, (1, b"https://example.org/"), (3, b"OK"), (7, struct.pack("<i", 3)))
                                           + record(1, (8, struct.pack("<i", 4)), (10, struct.pack("<i", 25)))),
    "settings-and-checks": LIST + settings() + b"\x01\x00" + ITEM + fields(1, b"h", 80)
    + added(b"alert_after=2\nnotify_recovery=1\nlog_rtt=0\nprobes_in_flight=1\nclear_after=2\n")
    + checks(record(0, (1, b"http://h/"), (999, b"later"))),
}

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name + ".hxl"), "wb") as f:
        f.write(data)
