#!/usr/bin/python3
"""Starts and stops the real servers the network client tests talk to.

    peers.py start NAME ROOT
    peers.py stop NAME ROOT

NAME is one of vsftpd, vsftpd-tls, vsftpd-implicit, vsftpd-accounts,
dovecot, xinetd-time. vsftpd-accounts is plain FTP with two accounts, each
with a directory of its own.
Each instance lives in ROOT/NAME: its configuration, data, log, pid file
and an info.json the tests read (ports, users, certificate). Everything
listens on 127.0.0.1 at free high ports. The only file outside ROOT is the
PAM service vsftpd needs, under a name unique to the instance; stop
removes it again.
"""

import json
import os
import pwd
import random
import grp
import shutil
import signal
import socket
import subprocess
import sys
import time

FTP_USER = "uploader"
FTP_PASSWORD = "s3cret-ftp"
# The two accounts of vsftpd-accounts: user name and password.
FTP_ACCOUNTS = [("alice", "alice-s3cret"), ("bob", "bob-s3cret")]
POP_PASSWORD = "s3cret-pop"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_port_range(count):
    """count consecutive free ports for vsftpd's passive range, below the
    kernel's ephemeral range so that client sockets do not collide with it."""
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


def wait_for_port(port, proc, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("server exited with %d" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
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


def spawn(argv, d):
    log = open(os.path.join(d, "server.out"), "wb")
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, cwd=d)
    with open(os.path.join(d, "pid"), "w") as f:
        f.write(str(proc.pid))
    return proc


def write_info(d, info):
    with open(os.path.join(d, "info.json"), "w") as f:
        json.dump(info, f)


def start_vsftpd(name, d, tls, accounts=None):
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
        "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
        "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
        "guest_enable=YES", "guest_username=ftp", "virtual_use_local_privs=YES",
        "local_root=%s" % (os.path.join(root, "$USER") if accounts else root),
        "local_umask=022", "pam_service_name=%s" % service,
        "pasv_enable=YES", "pasv_address=127.0.0.1",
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
    proc = spawn(["/usr/sbin/vsftpd", conf], d)
    wait_for_port(port, proc)
    write_info(d, info)


MESSAGE = ("From: sender@example.org\r\nTo: tester@example.org\r\n"
           "Subject: message %d\r\n\r\nBody of message %d.\r\n")


def start_dovecot(d):
    os.chmod(d, 0o755)
    home = os.path.join(d, "home")
    nobody, nogroup = pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
    mailboxes = {"tester": 3, "empty": 0}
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
    pop3, pop3s = free_port(), free_port()
    while pop3s == pop3:
        pop3s = free_port()
    base = os.path.join(d, "run")
    os.makedirs(base)
    conf = os.path.join(d, "dovecot.conf")
    with open(conf, "w") as f:
        f.write("""base_dir = {base}
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = pop3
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
service pop3-login {{
  inet_listener pop3 {{
    port = {pop3}
  }}
  inet_listener pop3s {{
    port = {pop3s}
    ssl = yes
  }}
}}
""".format(base=base, d=d, cert=cert, key=key, users=users, home=home, pop3=pop3, pop3s=pop3s))
    os.makedirs(os.path.join(d, "state"))
    proc = spawn(["/usr/sbin/dovecot", "-F", "-c", conf], d)
    wait_for_port(pop3, proc)
    wait_for_port(pop3s, proc)
    write_info(d, {"port": pop3, "tlsPort": pop3s, "password": POP_PASSWORD, "cert": cert,
                   "mailboxes": mailboxes})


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
    elif name == "xinetd-time":
        start_xinetd_time(d)
    else:
        raise SystemExit("unknown peer " + name)


def stop(name, d):
    pidfile = os.path.join(d, "pid")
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
    service = os.path.join(d, "pam-service")
    if os.path.exists(service):
        name = open(service).read().strip()
        if name.startswith("kestrix-net-"):
            try:
                os.remove(os.path.join("/etc/pam.d", name))
            except FileNotFoundError:
                pass
    shutil.rmtree(d, ignore_errors=True)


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
