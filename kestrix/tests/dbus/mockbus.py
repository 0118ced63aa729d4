#!/usr/bin/python3
"""A private D-Bus system bus with one python3-dbusmock template on it, for
tests that must never reach the machine's own bus.

usage: mockbus.py networkmanager|timedated

Prints "ADDRESS <bus address>" once the mock is ready, then runs until its
standard input closes or it receives SIGTERM, and takes the bus and the mock
down with it.

networkmanager: one Ethernet device with three active connections, in this
order: "Provider PPP" (ppp), "Wired" (802-3-ethernet), "Mobile GSM" (gsm).
"""

import os
import signal
import subprocess
import sys

import dbus
import dbusmock
from dbusmock import DBusTestCase

NM = "org.freedesktop.NetworkManager"
ACTIVATED = 2
DEVICE_ACTIVATED = 100


def populate_networkmanager(obj):
    mock = dbus.Interface(obj, dbusmock.MOCK_IFACE)
    device = mock.AddEthernetDevice("mock_Ethernet1", "eth0", DEVICE_ACTIVATED)
    bus = DBusTestCase.get_dbus(system_bus=True)
    settings = dbus.Interface(bus.get_object(NM, "/org/freedesktop/NetworkManager/Settings"),
                              NM + ".Settings")
    for kind, name, active in (("ppp", "Provider PPP", "ppp0"),
                               ("802-3-ethernet", "Wired", "wired0"),
                               ("gsm", "Mobile GSM", "gsm0")):
        connection = settings.AddConnection(dbus.Dictionary(
            {"connection": dbus.Dictionary({"id": name, "type": kind}, signature="sv")},
            signature="sa{sv}"))
        mock.AddActiveConnection([device], connection, "/", active, ACTIVATED)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("networkmanager", "timedated"):
        sys.exit(__doc__)
    template = sys.argv[1]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    DBusTestCase.start_system_bus()
    bus_pid = DBusTestCase.system_bus_pid
    server = None
    try:
        server, obj = DBusTestCase.spawn_server_template(template, {}, subprocess.DEVNULL)
        if template == "networkmanager":
            populate_networkmanager(obj)
        print("ADDRESS " + os.environ["DBUS_SYSTEM_BUS_ADDRESS"], flush=True)
        sys.stdin.read()
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        DBusTestCase.stop_dbus(bus_pid)


if __name__ == "__main__":
    main()
