#!/usr/bin/python3
"""Starts and stops the real servers the network client tests talk to.

    peers.py start NAME ROOT
    peers.py stop NAME ROOT

NAME is one of vsftpd, vsftpd-tls, vsftpd-implicit, vsftpd-accounts,
dovecot, dovecot-imap, dovecot-imap-noidle, xinetd-time, coturn, checkip,
nat, named, dyndns, nginx-dav, davscript. The dovecot-imap ones serve IMAP,
with IDLE and without. vsftpd-accounts is plain FTP
with two accounts, each with a directory of its own. coturn is a STUN
server (RFC 8489) on 127.0.0.1 and ::1; checkip a check-ip web server
over HTTP and HTTPS (checkip.py); named a BIND name server taking TSIG-signed
updates for its zone; dyndns a dyndns2 provider over HTTPS (dyndns.py);
nginx-dav nginx's WebDAV over HTTP and HTTPS with a certificate of a
throw-away CA; davscript a WebDAV server that misbehaves on purpose
(davscript.py).
Each instance lives in ROOT/NAME: its configuration, data, log, pid files
and an info.json the tests read (ports, users, certificate). Everything
listens on 127.0.0.1 at free high ports, except nat.

nat is a home network behind a NAT router, in network namespaces of its
own named after KX_NETNS_PREFIX: PREFIX-home (10.77.0.2) routes through
PREFIX-rtr, which masquerades it as 198.18.5.1 towards PREFIX-pub
(198.18.5.2), where coturn, the check-ip server and vsftpd listen. Tests
run inside PREFIX-home; stop deletes the namespaces.

The only files outside ROOT are the PAM services vsftpd needs, under names
unique to the instance; stop removes them again.
"""

import json
import os
import pwd
import random
import grp
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

FTP_USER = "uploader"
FTP_PASSWORD = "s3cret-ftp"
# The two accounts of vsftpd-accounts: user name and password.
FTP_ACCOUNTS = [("alice", "alice-s3cret"), ("bob", "bob-s3cret")]
POP_PASSWORD = "s3cret-pop"
DAV_USER = "publisher"
DAV_PASSWORD = "s3cret-dav"


def free_port():
    """A free port for a server to listen on, below the ephemeral range: a
    client socket of a test running beside it cannot take it between this
    look and the server's bind."""
    return free_port_range(1)[0]


def free_port_range(count):
    """count consecutive free ports (vsftpd's passive range, a server's own
    port), below the kernel's ephemeral range so that client sockets do not
    collide with them."""
    low, high = 20000, 32000
    try:
        ephemeral_low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
        high = min(high, ephemeral_low - count)
    except (OSError, ValueError):
        pass
    for _ in range(200):
        base = random.randrange(low, high)
        ok = True
        for port in range(base, base + count):
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    s.bind(("127.0.0.1", port))
                except OSError:
                    ok = False
                    break
        if ok:
            return base, base + count - 1
    raise RuntimeError("no free port range")


def wait_for_port(port, proc, timeout=15.0, host="127.0.0.1"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("server exited with %d" % proc.returncode)
        try:
            with socket.create_connection((host, port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server did not listen on %d" % port)


def make_cert(d):
    cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "7", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.chmod(key, 0o600)
    return cert, key


def spawn(argv, d, name=None):
    """Starts a server of the instance; stop ends every one it started."""
    log = open(os.path.join(d, "server.out" if name is None else name + ".out"), "wb")
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, cwd=d)
    with open(os.path.join(d, "pid" if name is None else "pid-" + name), "w") as f:
        f.write(str(proc.pid))
    return proc


def fingerprint(cert):
    """The SHA-256 fingerprint as openssl writes it, for the tests to compare with."""
    out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert],
                         check=True, capture_output=True, text=True).stdout.strip()
    return out.split("=", 1)[1]


def write_info(d, info):
    if "cert" in info and "fingerprint" not in info:
        info["fingerprint"] = fingerprint(info["cert"])
    with open(os.path.join(d, "info.json"), "w") as f:
        json.dump(info, f)


def start_vsftpd(name, d, tls, accounts=None, address="127.0.0.1", netns=None):
    ftp = pwd.getpwnam("ftp")
    root = os.path.join(d, "root")
    os.makedirs(root)
    os.chown(root, ftp.pw_uid, ftp.pw_gid)
    users = accounts or [(FTP_USER, FTP_PASSWORD)]
    pwdfile = os.path.join(d, "passwd")
    with open(pwdfile, "w") as f:
        for user, password in users:
            hashed = subprocess.run(["openssl", "passwd", "-6", password], check=True,
                                    capture_output=True, text=True).stdout.strip()
            f.write("%s:%s\n" % (user, hashed))
    if accounts:
        for user, _ in accounts:
            home = os.path.join(root, user)
            os.makedirs(home)
            os.chown(home, ftp.pw_uid, ftp.pw_gid)
    service = "kestrix-net-%s-%d" % (name, os.getpid())
    with open(os.path.join("/etc/pam.d", service), "w") as f:
        f.write("auth required pam_pwdfile.so pwdfile=%s\naccount required pam_permit.so\n" % pwdfile)
    with open(os.path.join(d, "pam-service"), "w") as f:
        f.write(service)

    port = free_port()
    pasv_min, pasv_max = free_port_range(10)
    lines = [
        "listen=YES", "listen_ipv6=NO", "listen_address=%s" % address, "listen_port=%d" % port,
        "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
        "guest_enable=YES", "guest_username=ftp", "virtual_use_local_privs=YES",
        "local_root=%s" % (os.path.join(root, "$USER") if accounts else root),
        "local_umask=022", "pam_service_name=%s" % service,
        "pasv_enable=YES", "pasv_address=%s" % address,
        "pasv_min_port=%d" % pasv_min, "pasv_max_port=%d" % pasv_max,
        "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
        "xferlog_enable=YES", "vsftpd_log_file=%s" % os.path.join(d, "vsftpd.log"),
        "dual_log_enable=YES", "log_ftp_protocol=YES", "delay_failed_login=1",
        "max_login_fails=3",
    ]
    if accounts:
        lines.append("user_sub_token=$USER")
    info = {"port": port, "user": FTP_USER, "password": FTP_PASSWORD, "root": root}
    if accounts:
        info["accounts"] = [{"user": u, "password": p, "root": os.path.join(root, u)} for u, p in accounts]
    if tls:
        cert, key = make_cert(d)
        lines += ["ssl_enable=YES", "rsa_cert_file=%s" % cert, "rsa_private_key_file=%s" % key,
                  "force_local_logins_ssl=YES", "force_local_data_ssl=YES", "require_ssl_reuse=YES"]
        if tls == "implicit":
            lines.append("implicit_ssl=YES")
        info["cert"] = cert
    conf = os.path.join(d, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(conf, 0o600)
    if netns:
        proc = spawn(["ip", "netns", "exec", netns, "/usr/sbin/vsftpd", conf], d, "vsftpd")
        ns_wait_tcp(netns, address, port, proc)
        return info
    proc = spawn(["/usr/sbin/vsftpd", conf], d)
    wait_for_port(port, proc)
    write_info(d, info)


MESSAGE = ("From: sender@example.org\r\nTo: tester@example.org\r\n"
           "Subject: message %d\r\n\r\nBody of message %d.\r\n")


def start_dovecot(d, protocol="pop3", idle=True):
    """dovecot serving POP3, or IMAP with IDLE or (idle False) without it."""
    os.chmod(d, 0o755)
    home = os.path.join(d, "home")
    nobody, nogroup = pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
    mailboxes = {"tester": 3, "empty": 0}
    if protocol == "imap":
        # One user per test that changes its mailbox, beside the fixed ones.
        mailboxes.update({"idler": 0, "reader": 0, "restarter": 0, "renumbered": 0, "poller": 0, "seer": 0, "watcher": 0})
    for user, count in mailboxes.items():
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(home, user, "Maildir", sub))
        for i in range(1, count + 1):
            with open(os.path.join(home, user, "Maildir", "new", "%d.msg%d.localhost" % (1700000000 + i, i)), "w") as f:
                f.write(MESSAGE % (i, i))
        for dirpath, dirnames, filenames in os.walk(os.path.join(home, user)):
            for entry in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
                os.chown(entry, nobody, nogroup)
    os.chmod(home, 0o755)
    users = os.path.join(d, "users")
    with open(users, "w") as f:
        for user in mailboxes:
            f.write("%s:{PLAIN}%s\n" % (user, POP_PASSWORD))
    os.chmod(users, 0o640)
    os.chown(users, 0, grp.getgrnam("dovecot").gr_gid)
    cert, key = make_cert(d)
    pop3, pop3s = free_port_range(2)
    base = os.path.join(d, "run")
    os.makedirs(base)
    conf = os.path.join(d, "dovecot.conf")
    with open(conf, "w") as f:
        f.write("""base_dir = {base}
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = {protocol}
listen = 127.0.0.1
disable_plaintext_auth = no
auth_failure_delay = 0
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
ssl_dh = </usr/share/dovecot/dh.pem
default_login_user = dovenull
default_internal_user = dovecot
mail_location = maildir:~/Maildir
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {users}
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={home}/%u
}}
{capability}
service {protocol}-login {{
  inet_listener {protocol} {{
    port = {pop3}
  }}
  inet_listener {protocol}s {{
    port = {pop3s}
    ssl = yes
  }}
}}
""".format(base=base, d=d, cert=cert, key=key, users=users, home=home, pop3=pop3, pop3s=pop3s,
           protocol=protocol,
           capability="" if idle else
           "protocol imap {\n  imap_capability = IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE\n}"))
    os.makedirs(os.path.join(d, "state"))
    proc = spawn(["/usr/sbin/dovecot", "-F", "-c", conf], d)
    wait_for_port(pop3, proc)
    wait_for_port(pop3s, proc)
    write_info(d, {"port": pop3, "tlsPort": pop3s, "password": POP_PASSWORD, "cert": cert,
                   "mailboxes": mailboxes, "home": home})


def start_xinetd_time(d):
    port = free_port()
    conf = os.path.join(d, "xinetd.conf")
    with open(conf, "w") as f:
        f.write("""service time
{{
    type        = INTERNAL UNLISTED
    id          = time-stream
    socket_type = stream
    protocol    = tcp
    wait        = no
    user        = root
    bind        = 127.0.0.1
    port        = {port}
}}
""".format(port=port))
    pidfile = os.path.join(d, "xinetd.pid")
    proc = spawn(["/usr/sbin/xinetd", "-dontfork", "-f", conf, "-pidfile", pidfile], d)
    wait_for_port(port, proc)
    write_info(d, {"port": port})


def ns_run(netns, argv, **kw):
    return subprocess.run(["ip", "netns", "exec", netns] + argv, check=True, **kw)


def ns_wait_tcp(netns, host, port, proc, timeout=15.0):
    """Waits, from inside netns, until host:port takes connections."""
    code = ("import socket,sys,time\n"
            "end=time.monotonic()+%f\n"
            "while time.monotonic()<end:\n"
            "    try:\n"
            "        socket.create_connection((%r,%d),timeout=0.5).close(); sys.exit(0)\n"
            "    except OSError: time.sleep(0.05)\n"
            "sys.exit(1)\n") % (timeout, host, port)
    if subprocess.run(["ip", "netns", "exec", netns, "/usr/bin/python3", "-c", code]).returncode != 0 \
            or proc.poll() is not None:
        raise RuntimeError("server did not listen on %s:%d in %s" % (host, port, netns))


def stun_ask(host, port, timeout=0.5):
    """One STUN Binding request; the mapped address, or None."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        tid = os.urandom(12)
        s.sendto(struct.pack("!HHI", 1, 0, 0x2112A442) + tid, (host, port))
        try:
            data, _ = s.recvfrom(2048)
        except OSError:
            return None
    return data if data[8:20] == tid else None


def wait_for_stun(host, port, proc, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("turnserver exited with %d" % proc.returncode)
        if stun_ask(host, port):
            return
    raise RuntimeError("turnserver did not answer on %s:%d" % (host, port))


def free_udp_port():
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        try:
            with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as s6:
                s6.bind(("::1", port))
        except OSError:
            continue
        return port
    raise RuntimeError("no free UDP port")


def turnserver_argv(d, addresses, port):
    """coturn as a plain STUN server: no TURN, TLS, TCP, CLI or RFC 5780
    second port, its database and pid file in the instance's directory."""
    argv = ["/usr/bin/turnserver", "-n"]
    for address in addresses:
        argv += ["--listening-ip", address]
    return argv + ["--listening-port", str(port), "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                   "--no-tcp", "--no-rfc5780", "-m", "1", "--log-file", "stdout", "--simple-log",
                   "--db", os.path.join(d, "turndb"), "--pidfile", os.path.join(d, "turnserver.pid")]


def start_coturn(d):
    port = free_udp_port()
    proc = spawn(turnserver_argv(d, ["127.0.0.1", "::1"], port), d)
    wait_for_stun("127.0.0.1", port, proc)
    wait_for_stun("::1", port, proc)
    write_info(d, {"port": port})


CHECKIP_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checkip.py")


def start_checkip(d):
    cert, key = make_cert(d)
    http, https = free_port(), free_port()
    while https == http:
        https = free_port()
    plain = spawn(["/usr/bin/python3", CHECKIP_PY, "127.0.0.1", str(http)], d, "http")
    tls = spawn(["/usr/bin/python3", CHECKIP_PY, "127.0.0.1", str(https), cert, key], d, "https")
    wait_for_port(http, plain)
    wait_for_port(https, tls)
    write_info(d, {"port": http, "tlsPort": https, "cert": cert})


DYNDNS_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dyndns.py")


def start_dyndns(d):
    cert, key = make_cert(d)
    port = free_port()
    log = os.path.join(d, "requests.log")
    open(log, "w").close()
    proc = spawn(["/usr/bin/python3", DYNDNS_PY, "127.0.0.1", str(port), cert, key, log], d)
    wait_for_port(port, proc)
    write_info(d, {"port": port, "cert": cert, "log": log})


# The zone the name server serves, and its update keys: kx (hmac-sha256)
# and kx512 (hmac-sha512) may change any name in it.
DNS_ZONE = "dyn.test"


def start_named(d):
    # Another address than loopback's for a test in a namespace of its own.
    address = os.environ.get("KX_PEER_ADDRESS", "127.0.0.1")
    keys = {}
    with open(os.path.join(d, "keys.conf"), "w") as conf:
        for name, algorithm in (("kx", "hmac-sha256"), ("kx512", "hmac-sha512")):
            text = subprocess.run(["tsig-keygen", "-a", algorithm, name], check=True,
                                  capture_output=True, text=True).stdout
            conf.write(text)
            keys[name] = {"algorithm": algorithm, "secret": text.split('secret "')[1].split('"')[0]}
    with open(os.path.join(d, DNS_ZONE + ".zone"), "w") as zone:
        zone.write("$TTL 60\n@ IN SOA ns.%s. admin.%s. 1 3600 600 86400 60\n"
                   "@ IN NS ns.%s.\nns IN A 127.0.0.1\n" % (DNS_ZONE, DNS_ZONE, DNS_ZONE))
    port = free_port()
    with open(os.path.join(d, "named.conf"), "w") as conf:
        conf.write('include "%s/keys.conf";\ncontrols { };\n'
                   'options { directory "%s"; pid-file "%s/named.pid"; listen-on port %d { %s; };\n'
                   '  listen-on-v6 { none; }; recursion no; dnssec-validation no; };\n'
                   'zone "%s" { type master; file "%s/%s.zone";\n'
                   '  update-policy { grant kx zonesub ANY; grant kx512 zonesub ANY; }; };\n'
                   % (d, d, d, port, address, DNS_ZONE, d, DNS_ZONE))
    proc = spawn(["/usr/sbin/named", "-g", "-u", "root", "-c", os.path.join(d, "named.conf")], d)
    wait_for_port(port, proc, host=address)
    write_info(d, {"port": port, "zone": DNS_ZONE, "keys": keys})


def make_ca_and_server_cert(d):
    """A throw-away CA and a server certificate it signed for 127.0.0.1."""
    ca_key, ca = os.path.join(d, "ca.key"), os.path.join(d, "ca.crt")
    key, csr, cert = os.path.join(d, "server.key"), os.path.join(d, "server.csr"), os.path.join(d, "server.crt")
    ext = os.path.join(d, "server.ext")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=Kestrix Test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=localhost"], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    os.chmod(key, 0o600)
    return ca, cert, key


def start_nginx_dav(d):
    """nginx with its DAV module: PUT, DELETE, MOVE under basic authentication,
    over HTTP and HTTPS (a certificate of a throw-away CA)."""
    for sub in ("logs", "tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi", "dav"):
        os.makedirs(os.path.join(d, sub))
    ca, cert, key = make_ca_and_server_cert(d)
    hashed = subprocess.run(["openssl", "passwd", "-apr1", DAV_PASSWORD], check=True,
                            capture_output=True, text=True).stdout.strip()
    with open(os.path.join(d, "htpasswd"), "w") as f:
        f.write("%s:%s\n" % (DAV_USER, hashed))
    http, https = free_port(), free_port()
    while https == http:
        https = free_port()
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""user root;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/logs/error.log;
events {{ worker_connections 64; }}
http {{
    access_log {d}/logs/access.log;
    client_body_temp_path {d}/tmp/body;
    proxy_temp_path {d}/tmp/proxy;
    fastcgi_temp_path {d}/tmp/fastcgi;
    uwsgi_temp_path {d}/tmp/uwsgi;
    scgi_temp_path {d}/tmp/scgi;
    client_max_body_size 100m;
    server {{
        listen 127.0.0.1:{http};
        listen 127.0.0.1:{https} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {d}/dav;
        location / {{
            auth_basic "dav";
            auth_basic_user_file {d}/htpasswd;
            dav_methods PUT DELETE MKCOL COPY MOVE;
            create_full_put_path on;
            dav_access user:rw group:r all:r;
        }}
        location /readonly/ {{
            auth_basic "dav";
            auth_basic_user_file {d}/htpasswd;
        }}
        location /forbidden/ {{
            auth_basic "dav";
            auth_basic_user_file {d}/htpasswd;
            deny all;
        }}
    }}
}}
""".format(d=d, http=http, https=https, cert=cert, key=key))
    proc = spawn(["/usr/sbin/nginx", "-p", d + "/", "-c", conf, "-g", "daemon off;"], d)
    wait_for_port(http, proc)
    wait_for_port(https, proc)
    write_info(d, {"port": http, "tlsPort": https, "cert": cert, "ca": ca, "root": os.path.join(d, "dav"),
                   "user": DAV_USER, "password": DAV_PASSWORD})


DAVSCRIPT_PY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "davscript.py")


def start_davscript(d):
    root = os.path.join(d, "root")
    os.makedirs(root)
    port = free_port()
    proc = spawn(["/usr/bin/python3", DAVSCRIPT_PY, "127.0.0.1", str(port), root, DAV_USER, DAV_PASSWORD], d)
    wait_for_port(port, proc)
    write_info(d, {"port": port, "root": root, "user": DAV_USER, "password": DAV_PASSWORD})


def start_keyring(d):
    """A session bus of the instance's own with gnome-keyring's Secret
    Service on it, its login keyring made and unlocked with a password of
    the test's."""
    bus = os.path.join(d, "bus")
    address = "unix:path=" + bus
    spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], d, "bus")
    deadline = time.monotonic() + 15
    while not os.path.exists(bus) and time.monotonic() < deadline:
        time.sleep(0.05)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, HOME=d, XDG_DATA_HOME=os.path.join(d, "share"),
               XDG_RUNTIME_DIR=d)
    env.pop("DISPLAY", None)
    log = open(os.path.join(d, "keyring.out"), "wb")
    proc = subprocess.Popen(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"],
                            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                            cwd=d, env=env)
    proc.stdin.write(b"unlock-" + os.urandom(6).hex().encode())
    proc.stdin.close()
    with open(os.path.join(d, "pid-keyring"), "w") as f:
        f.write(str(proc.pid))
    # Ready once the service answers on the bus.
    while time.monotonic() < deadline:
        owner = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], env=env, capture_output=True)
        if b"boolean true" in owner.stdout:
            break
        if proc.poll() is not None:
            raise SystemExit("gnome-keyring-daemon ended")
        time.sleep(0.05)
    else:
        raise SystemExit("the Secret Service did not come up")
    write_info(d, {"bus": address, "home": d})


NAT_HOME, NAT_ROUTER_IN, NAT_ROUTER_OUT, NAT_PUBLIC = "10.77.0.2", "10.77.0.1", "198.18.5.1", "198.18.5.2"


def nat_names():
    prefix = os.environ.get("KX_NETNS_PREFIX", "")
    if not prefix:
        raise SystemExit("nat needs KX_NETNS_PREFIX")
    return prefix + "-home", prefix + "-rtr", prefix + "-pub"


def start_nat(d):
    home, rtr, pub = nat_names()
    if os.geteuid() != 0:
        write_info(d, {"skip": "network namespaces need root"})
        return
    for ns in (home, rtr, pub):
        # Left behind by a run of this build tree that was cut short.
        subprocess.run(["ip", "netns", "delete", ns], stderr=subprocess.DEVNULL)
    for ns in (home, rtr, pub):
        subprocess.run(["ip", "netns", "add", ns], check=True)
        with open(os.path.join(d, "netns"), "a") as f:
            f.write(ns + "\n")
        ns_run(ns, ["ip", "link", "set", "lo", "up"])
    subprocess.run(["ip", "link", "add", "h0", "netns", home, "type", "veth", "peer", "name", "r0",
                    "netns", rtr], check=True)
    subprocess.run(["ip", "link", "add", "r1", "netns", rtr, "type", "veth", "peer", "name", "p0",
                    "netns", pub], check=True)
    ns_run(home, ["ip", "addr", "add", NAT_HOME + "/24", "dev", "h0"])
    ns_run(home, ["ip", "link", "set", "h0", "up"])
    ns_run(home, ["ip", "route", "add", "default", "via", NAT_ROUTER_IN])
    ns_run(rtr, ["ip", "addr", "add", NAT_ROUTER_IN + "/24", "dev", "r0"])
    ns_run(rtr, ["ip", "addr", "add", NAT_ROUTER_OUT + "/24", "dev", "r1"])
    ns_run(rtr, ["ip", "link", "set", "r0", "up"])
    ns_run(rtr, ["ip", "link", "set", "r1", "up"])
    ns_run(rtr, ["sysctl", "-q", "-w", "net.ipv4.ip_forward=1"])
    ns_run(rtr, ["nft", "add", "table", "ip", "nat"])
    ns_run(rtr, ["nft", "add chain ip nat postrouting { type nat hook postrouting priority 100 ; }"])
    ns_run(rtr, ["nft", "add", "rule", "ip", "nat", "postrouting", "oifname", "r1", "masquerade"])
    # The public side has no route back into the home network: only what
    # the router masquerades gets an answer.
    ns_run(pub, ["ip", "addr", "add", NAT_PUBLIC + "/24", "dev", "p0"])
    ns_run(pub, ["ip", "link", "set", "p0", "up"])

    stun = 3478
    turn = spawn(["ip", "netns", "exec", pub] + turnserver_argv(d, [NAT_PUBLIC], stun), d, "coturn")
    checkip = 8080
    web = spawn(["ip", "netns", "exec", pub, "/usr/bin/python3", CHECKIP_PY, NAT_PUBLIC, str(checkip)], d,
                "checkip")
    ns_wait_tcp(pub, NAT_PUBLIC, checkip, web)
    ftp = start_vsftpd("nat", d, None, address=NAT_PUBLIC, netns=pub)
    # From home, through the NAT: the STUN server sees the router.
    code = ("import sys; sys.path.insert(0, %r); import peers\n"
            "import time\n"
            "end = time.monotonic() + 15\n"
            "while time.monotonic() < end:\n"
            "    if peers.stun_ask(%r, %d): sys.exit(0)\n"
            "sys.exit(1)\n") % (os.path.dirname(os.path.abspath(__file__)), NAT_PUBLIC, stun)
    if subprocess.run(["ip", "netns", "exec", home, "/usr/bin/python3", "-c", code]).returncode != 0 \
            or turn.poll() is not None:
        raise RuntimeError("coturn did not answer through the NAT")
    write_info(d, {"home": home, "router": rtr, "public": pub,
                   "homeAddress": NAT_HOME, "routerAddress": NAT_ROUTER_OUT, "publicAddress": NAT_PUBLIC,
                   "stunPort": stun, "checkipPort": checkip,
                   "ftpPort": ftp["port"], "user": ftp["user"], "password": ftp["password"],
                   "root": ftp["root"]})


def start(name, d):
    if os.path.exists(d):
        stop(name, d)
    os.makedirs(d)
    os.chmod(d, 0o755)
    if name == "vsftpd":
        start_vsftpd(name, d, None)
    elif name == "vsftpd-tls":
        start_vsftpd(name, d, "explicit")
    elif name == "vsftpd-implicit":
        start_vsftpd(name, d, "implicit")
    elif name == "vsftpd-accounts":
        start_vsftpd(name, d, None, FTP_ACCOUNTS)
    elif name == "dovecot":
        start_dovecot(d)
    elif name == "dovecot-imap":
        start_dovecot(d, "imap")
    elif name == "dovecot-imap-noidle":
        start_dovecot(d, "imap", idle=False)
    elif name == "xinetd-time":
        start_xinetd_time(d)
    elif name == "coturn":
        start_coturn(d)
    elif name == "checkip":
        start_checkip(d)
    elif name == "nat":
        start_nat(d)
    elif name == "named":
        start_named(d)
    elif name == "dyndns":
        start_dyndns(d)
    elif name == "nginx-dav":
        start_nginx_dav(d)
    elif name == "davscript":
        start_davscript(d)
    elif name == "keyring":
        start_keyring(d)
    else:
        raise SystemExit("unknown peer " + name)


def stop(name, d):
    pidfiles = sorted(f for f in os.listdir(d) if f == "pid" or f.startswith("pid-")) if os.path.isdir(d) else []
    for pidfile in pidfiles:
        stop_process(os.path.join(d, pidfile))
    netns = os.path.join(d, "netns")
    if os.path.exists(netns):
        for ns in open(netns).read().split():
            subprocess.run(["ip", "netns", "delete", ns], stderr=subprocess.DEVNULL)
    remove_pam_service(d)
    shutil.rmtree(d, ignore_errors=True)


def stop_process(pidfile):
    if os.path.exists(pidfile):
        pid = int(open(pidfile).read().strip())
        try:
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                # Our own child is gone once it cannot be signalled any more.
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                if open("/proc/%d/stat" % pid).read().split()[2] == "Z":
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, FileNotFoundError):
            pass


def remove_pam_service(d):
    service = os.path.join(d, "pam-service")
    if os.path.exists(service):
        name = open(service).read().strip()
        if name.startswith("kestrix-net-"):
            try:
                os.remove(os.path.join("/etc/pam.d", name))
            except FileNotFoundError:
                pass


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("start", "stop"):
        raise SystemExit(__doc__)
    action, name, root = sys.argv[1:]
    os.makedirs(root, exist_ok=True)
    os.chmod(root, 0o755)
    d = os.path.join(root, name)
    try:
        if action == "start":
            start(name, d)
        else:
            stop(name, d)
            try:
                os.rmdir(root)  # the last one out removes the shared directory
            except OSError:
                pass
    except Exception:
        if action == "start":
            out = os.path.join(d, "server.out")
            if os.path.exists(out):
                sys.stderr.write(open(out, errors="replace").read())
            stop(name, d)
        raise


if __name__ == "__main__":
    main()
