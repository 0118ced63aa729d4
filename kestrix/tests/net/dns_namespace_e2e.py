#!/usr/bin/python3
"""kestrix-nox in a network namespace of its own keeps two DNS names on its
address: one on a real BIND (RFC 2136, read back with dig), one on the
scripted dyndns2 provider (its requests counted). The machine's address is
the one its held connection to a server leaves from; the test moves it.

    dns_namespace_e2e.py KESTRIX_NOX NETNS_PREFIX

Two namespaces joined by a veth: PREFIX-home (198.18.9.2, later .3) runs
Kestrix; PREFIX-isp (198.18.9.1) runs named, the provider and the server
the probe holds its connection to. Root only; both are deleted after."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import launch

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "peers", "peers.py")
DYNDNS = os.path.join(HERE, "peers", "dyndns.py")
SCRAMBLE_KEY = "dns-e2e-key"


def ns(name, *argv, **kw):
    return subprocess.run(["ip", "netns", "exec", name] + list(argv), check=True, **kw)


def dig(isp, port, name):
    out = subprocess.run(["ip", "netns", "exec", isp, "dig", "@198.18.9.1", "-p", str(port), name, "A", "+short"],
                         capture_output=True, text=True, timeout=10).stdout
    return out.strip()


def until(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def requests(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def scrambled(nox, d, slot, secret):
    env = {"KESTRIX_SCRAMBLE_KEY": SCRAMBLE_KEY}
    code, _, err = launch.run([nox, "--dir", d, "--set-password", slot], display=False, extra=env,
                              stdin=(secret + "\n").encode(), text=True)
    assert code == 0, err


def main():
    nox, prefix = sys.argv[1], sys.argv[2]
    home, isp = prefix + "-dh", prefix + "-di"
    work = tempfile.mkdtemp(prefix="kestrix-dns-e2e-")
    os.chmod(work, 0o755)
    procs = []
    try:
        for name in (home, isp):
            subprocess.run(["ip", "netns", "add", name], check=True)
            ns(name, "ip", "link", "set", "lo", "up")
        subprocess.run(["ip", "link", "add", "kxdh0", "netns", home, "type", "veth", "peer", "name", "kxdi0",
                        "netns", isp], check=True)
        ns(home, "ip", "addr", "add", "198.18.9.2/24", "dev", "kxdh0")
        ns(isp, "ip", "addr", "add", "198.18.9.1/24", "dev", "kxdi0")
        ns(home, "ip", "link", "set", "kxdh0", "up")
        ns(isp, "ip", "link", "set", "kxdi0", "up")

        # named, listening on the ISP side's address.
        peers = os.path.join(work, "peers")
        ns(isp, "/usr/bin/python3", PEERS, "start", "named", peers, env=dict(os.environ, KX_PEER_ADDRESS="198.18.9.1"))
        with open(os.path.join(peers, "named", "info.json")) as f:
            named = json.load(f)
        # The provider over plain HTTP (the certificate is not what is tested
        # here), and the server the probe holds its connection to.
        log = os.path.join(work, "dyndns.log")
        open(log, "w").close()
        procs.append(subprocess.Popen(["ip", "netns", "exec", isp, "/usr/bin/python3", DYNDNS, "198.18.9.1", "28080",
                                       "-", "-", log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        server_script = ("import socket,sys\n"
                         "s=socket.socket();s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                         "s.bind(('198.18.9.1',2121));s.listen(8);c=[]\n"
                         "while True:\n a,_=s.accept();a.send(b'220 ready\\r\\n');c.append(a)\n")
        held = subprocess.Popen(["ip", "netns", "exec", isp, "/usr/bin/python3", "-c", server_script],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(held)

        def listening(port):
            r = subprocess.run(["ip", "netns", "exec", isp, "ss", "-Hltn", "sport = :%d" % port],
                               capture_output=True, text=True)
            return bool(r.stdout.strip())
        assert until(lambda: listening(named["port"]) and listening(28080) and listening(2121), 10)

        d = os.path.join(work, "kestrix")
        os.mkdir(d)
        zone = named["zone"]
        with open(os.path.join(d, "Kestrix.INI"), "wb") as f:
            f.write(("[Kestrix]\r\nLOGConnection=True;\r\nActive1=True;\r\nRemoteHost1=198.18.9.1:2121;\r\n"
                     "Login1=me;\r\n"
                     "DNSProtocol1=rfc2136;\r\nDNSServer1=198.18.9.1:%d;\r\nDNSName1=home.%s;\r\n"
                     "DNSZone1=%s;\r\nDNSKeyName1=kx;\r\nDNSFamilies1=A;\r\n"
                     "DNSServer2=http://198.18.9.1:28080;\r\nDNSName2=good-home.dyn.example;\r\n"
                     "DNSLogin2=dyn;\r\n" % (named["port"], zone, zone)).encode())
        scrambled(nox, d, "dns1", named["keys"]["kx"]["secret"])
        scrambled(nox, d, "dns2", "dyn-s3cret")

        out = open(os.path.join(work, "kestrix.out"), "wb")
        kestrix = launch.start(["ip", "netns", "exec", home, nox, "--dir", d], display=False, locale="C",
                               extra={"KESTRIX_SCRAMBLE_KEY": SCRAMBLE_KEY}, stdout=out, stderr=subprocess.STDOUT)
        procs.append(kestrix)
        started = time.monotonic()
        assert until(lambda: dig(isp, named["port"], "home." + zone) == "198.18.9.2", 5), \
            "no A record within 5 s of the start"
        assert until(lambda: len(requests(log)) == 1, 5)
        first = requests(log)[0]["query"]
        assert first["hostname"] == ["good-home.dyn.example"] and first["myip"] == ["198.18.9.2"], first
        print("set within %.1f s of the start" % (time.monotonic() - started))

        # The address stays: nothing more goes out.
        time.sleep(2)
        assert len(requests(log)) == 1, requests(log)

        # The line goes and comes back with another address, as a provider's
        # reconnect does: the server drops the connection it held, the old
        # address goes, and the probe finds the new one.
        changed = time.monotonic()
        held.kill()
        held.wait()
        procs.remove(held)
        time.sleep(0.5)
        ns(home, "ip", "addr", "del", "198.18.9.2/24", "dev", "kxdh0")
        ns(home, "ip", "addr", "add", "198.18.9.3/24", "dev", "kxdh0")
        procs.append(subprocess.Popen(["ip", "netns", "exec", isp, "/usr/bin/python3", "-c", server_script],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        assert until(lambda: dig(isp, named["port"], "home." + zone) == "198.18.9.3", 20), \
            "the new address is not in DNS within 20 s:\n" + open(os.path.join(d, "Kestrix.LOG"), "rb").read().decode(
                "utf-8", "replace")
        assert until(lambda: len(requests(log)) == 2, 5), requests(log)
        assert requests(log)[1]["query"]["myip"] == ["198.18.9.3"], requests(log)
        print("new address set within %.1f s of the change" % (time.monotonic() - changed))
        time.sleep(1)
        assert len(requests(log)) == 2, requests(log)

        kestrix.terminate()
        assert launch.finish(kestrix, 30) == 0
        procs.remove(kestrix)
        out.close()
        printed = open(os.path.join(work, "kestrix.out"), "rb").read()
        logged = open(os.path.join(d, "Kestrix.LOG"), "rb").read()
        for secret in (named["keys"]["kx"]["secret"].encode(), b"dyn-s3cret"):
            assert secret not in printed and secret not in logged, "a secret was written"
        assert b"dns 1: updated home." in printed, printed
        assert b"DNS UPDATE[2] good-home.dyn.example 198.18.9.3: good 198.18.9.3" in logged, logged
        state = open(os.path.join(d, "Kestrix.state")).read()
        assert "dns1.A=198.18.9.3\n" in state, state
        assert os.stat(os.path.join(d, "Kestrix.state")).st_mode & 0o077 == 0
        print("PASS")
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            launch.finish(p, 10)
        subprocess.run(["ip", "netns", "exec", isp, "/usr/bin/python3", PEERS, "stop", "named",
                        os.path.join(work, "peers")], stderr=subprocess.DEVNULL)
        for name in (home, isp):
            subprocess.run(["ip", "netns", "delete", name], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
