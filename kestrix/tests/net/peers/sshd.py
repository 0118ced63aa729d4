#!/usr/bin/python3
"""Starts and stops OpenSSH's sshd for the SFTP tests and benchmarks.

    sshd.py start NAME ROOT
    sshd.py stop NAME ROOT

The instance lives in ROOT/NAME (sshd, sshd-e2e: one per test that reads
its log): sshd_config, host keys, authorized_keys,
the client keys the tests use and the -E log at LogLevel DEBUG. It listens
on 127.0.0.1 at a free high port. root logs on with its key only and lands
in ROOT/NAME/www (on plain_rename_port the server refuses posix-rename); a test account (its name this instance's own) logs on
with its password and lands in its home, which holds www/ (writable), ro/
(not writable by it) and, when a tmpfs can be mounted, full/ (a 64 KiB
file system). stop ends sshd, unmounts full/ and removes the account.
info.json tells the tests the port, the users, the keys and the host key's
fingerprint as ssh-keygen gives it.
"""

import hashlib
import json
import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

PASSWORD = "s3cret-sftp"


def account_name(d):
    return "kxsftp" + hashlib.md5(os.path.abspath(d).encode()).hexdigest()[:8]


def keygen(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path], check=True)


def fingerprint(pub):
    out = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", pub], check=True,
                         capture_output=True, text=True).stdout
    return out.split()[1]


def start(d):
    if os.path.exists(d):
        stop(d)
    os.makedirs(d)
    os.chmod(d, 0o755)
    os.makedirs("/run/sshd", exist_ok=True)
    host_key = os.path.join(d, "host_key")
    other_key = os.path.join(d, "other_host_key")
    client_key = os.path.join(d, "client_key")
    refused_key = os.path.join(d, "refused_key")
    for key in (host_key, other_key, client_key, refused_key):
        keygen(key)
    shutil.copy(client_key + ".pub", os.path.join(d, "authorized_keys"))
    www = os.path.join(d, "www")
    os.makedirs(www)

    user = account_name(d)
    home = os.path.join(d, "home")
    subprocess.run(["userdel", user], stderr=subprocess.DEVNULL)
    subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/sh", user], check=True)
    with open(os.path.join(d, "account"), "w") as f:
        f.write(user)
    subprocess.run(["chpasswd"], input="%s:%s\n" % (user, PASSWORD), text=True, check=True)
    account = pwd.getpwnam(user)
    for sub in ("", "www", "full"):
        path = os.path.join(home, sub)
        os.makedirs(path, exist_ok=True)
        os.chown(path, account.pw_uid, account.pw_gid)
    os.makedirs(os.path.join(home, "ro"))
    full = os.path.join(home, "full")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", full],
                             stderr=subprocess.DEVNULL).returncode == 0
    if mounted:
        with open(os.path.join(d, "mounted"), "w") as f:
            f.write(full)
        os.chown(full, account.pw_uid, account.pw_gid)

    port = peers.free_port()
    # A second port where the SFTP server does without OpenSSH's
    # posix-rename (denied, so not offered): the client renames the plain way.
    plain_rename_port = peers.free_port()
    log = os.path.join(d, "sshd.log")
    lines = [
        "Port %d" % port, "Port %d" % plain_rename_port,
        "ListenAddress 127.0.0.1:%d" % port, "ListenAddress 127.0.0.1:%d" % plain_rename_port,
        "HostKey %s" % host_key,
        "PidFile %s" % os.path.join(d, "sshd.pid"),
        "AuthorizedKeysFile %s" % os.path.join(d, "authorized_keys"),
        "PermitRootLogin prohibit-password", "PasswordAuthentication yes",
        "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no",
        "LogLevel DEBUG", "MaxStartups 50", "MaxAuthTries 6",
        "Subsystem sftp internal-sftp",
        "Match LocalPort %d User root" % plain_rename_port, "  ForceCommand internal-sftp -P posix-rename -d %s" % www,
        "Match User root", "  ForceCommand internal-sftp -d %s" % www,
        "Match User %s" % user, "  ForceCommand internal-sftp -d %s" % home,
    ]
    conf = os.path.join(d, "sshd_config")
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    proc = peers.spawn(["/usr/sbin/sshd", "-D", "-e", "-E", log, "-f", conf], d)
    peers.wait_for_port(port, proc)
    peers.write_info(d, {
        "port": port, "plain_rename_port": plain_rename_port, "log": log, "www": www, "home": home,
        "user": user, "password": PASSWORD, "root_user": "root",
        "client_key": client_key, "refused_key": refused_key,
        "host_key_pub": host_key + ".pub", "other_host_key_pub": other_key + ".pub",
        "fingerprint": fingerprint(host_key + ".pub"),
        "full": full if mounted else "",
    })


def stop(d):
    if os.path.isdir(d):
        peers.stop_process(os.path.join(d, "pid"))
        mounted = os.path.join(d, "mounted")
        if os.path.exists(mounted):
            subprocess.run(["umount", open(mounted).read().strip()], stderr=subprocess.DEVNULL)
        account = os.path.join(d, "account")
        if os.path.exists(account):
            name = open(account).read().strip()
            if name.startswith("kxsftp"):
                subprocess.run(["userdel", name], stderr=subprocess.DEVNULL)
    shutil.rmtree(d, ignore_errors=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("start", "stop") or not sys.argv[2].startswith("sshd"):
        raise SystemExit(__doc__)
    action, name, root = sys.argv[1:]
    os.makedirs(root, exist_ok=True)
    os.chmod(root, 0o755)
    d = os.path.join(root, name)
    try:
        if action == "start":
            start(d)
        else:
            stop(d)
            try:
                os.rmdir(root)
            except OSError:
                pass
    except Exception:
        if action == "start":
            out = os.path.join(d, "server.out")
            if os.path.exists(out):
                sys.stderr.write(open(out, errors="replace").read())
            stop(d)
        raise


if __name__ == "__main__":
    main()
