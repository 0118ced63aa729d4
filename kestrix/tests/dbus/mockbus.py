#!/usr/bin/python3
"""A private D-Bus system bus with one python3-dbusmock template on it, for
tests that must never reach the machine's own bus.

usage: mockbus.py timedated
       mockbus.py networkmanager [--connectivity N] [TYPE:NAME ...]
       mockbus.py notification_daemon
       mockbus.py session

notification_daemon is the desktop's notification server on a private
session bus; session is a private session bus with nobody on it.

Prints "ADDRESS <bus address>" once the mock is ready, then runs until its
standard input closes or it receives SIGTERM, and takes the bus and the mock
down with it.

networkmanager without connections: one Ethernet device with three active
connections, in this order: "Provider PPP" (ppp), "Wired" (802-3-ethernet),
"Mobile GSM" (gsm).

networkmanager with connections: each TYPE:NAME is an activated connection
of NetworkManager's connection type TYPE, in the order given, on a device of
its own (a Wi-Fi device for 802-11-wireless, an Ethernet device for the
others); the n-th (from 0) is the active connection
/org/freedesktop/NetworkManager/ActiveConnection/c<n>. A Bluetooth
connection names its profile after a slash: bluetooth/dun, bluetooth/panu.
--connectivity sets NetworkManager's connectivity state (NMConnectivityState:
0 unknown, 1 none, 2 portal, 3 limited, 4 full, the default).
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


def add_active_connection(mock, device, kind, name, active):
    bus = DBusTestCase.get_dbus(system_bus=True)
    settings = dbus.Interface(bus.get_object(NM, "/org/freedesktop/NetworkManager/Settings"),
                              NM + ".Settings")
    kind, _, profile = kind.partition("/")
    values = {"connection": dbus.Dictionary({"id": name, "type": kind}, signature="sv")}
    if profile:
        values[kind] = dbus.Dictionary({"type": profile}, signature="sv")
    connection = settings.AddConnection(dbus.Dictionary(values, signature="sa{sv}"))
    mock.AddActiveConnection([device], connection, "/", active, ACTIVATED)


def populate_networkmanager(obj, arguments):
    mock = dbus.Interface(obj, dbusmock.MOCK_IFACE)
    if arguments[:1] == ["--connectivity"]:
        mock.SetConnectivity(dbus.UInt32(int(arguments[1])))
        arguments = arguments[2:]
    if not arguments:
        device = mock.AddEthernetDevice("mock_Ethernet1", "eth0", DEVICE_ACTIVATED)
        for kind, name, active in (("ppp", "Provider PPP", "ppp0"),
                                   ("802-3-ethernet", "Wired", "wired0"),
                                   ("gsm", "Mobile GSM", "gsm0")):
            add_active_connection(mock, device, kind, name, active)
        return
    for n, argument in enumerate(arguments):
        kind, _, name = argument.partition(":")
        if kind == "802-11-wireless":
            device = mock.AddWiFiDevice("mock_dev%d" % n, "wlan%d" % n, DEVICE_ACTIVATED)
        else:
            device = mock.AddEthernetDevice("mock_dev%d" % n, "dev%d" % n, DEVICE_ACTIVATED)
        add_active_connection(mock, device, kind, name, "c%d" % n)


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("networkmanager", "timedated", "notification_daemon", "session") \
            or (sys.argv[1] != "networkmanager" and len(sys.argv) > 2):
        sys.exit(__doc__)
    template = sys.argv[1]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    session = template in ("notification_daemon", "session")
    if session:
        DBusTestCase.start_session_bus()
        bus_pid = DBusTestCase.session_bus_pid
    else:
        DBusTestCase.start_system_bus()
        bus_pid = DBusTestCase.system_bus_pid
    server = None
    try:
        if template != "session":
            server, obj = DBusTestCase.spawn_server_template(template, {}, subprocess.DEVNULL)
        if template == "networkmanager":
            populate_networkmanager(obj, sys.argv[2:])
        address = os.environ["DBUS_SESSION_BUS_ADDRESS" if session else "DBUS_SYSTEM_BUS_ADDRESS"]
        print("ADDRESS " + address, flush=True)
        sys.stdin.read()
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        DBusTestCase.stop_dbus(bus_pid)


if __name__ == "__main__":
    main()
