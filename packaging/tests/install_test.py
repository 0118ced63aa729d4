"""Installs the build into a temporary prefix, as a user would with
cmake --install, and checks what lands there: every file in its place, the
validators on the desktop entries, the AppStream metainfo, the man pages and
the user unit, the installed programs' --help and --version with no display
(the help pages found under the prefix), Hollerix's window opened from
the module in the prefix's private library directory, the desktop entry's command line
and the user units' ExecStart lines run as written (the exporter's with an
instance's file of settings) and stopped with the units' kill signal.

Usage: install_test.py BUILD_DIR"""
import configparser
import os
import re
import shlex
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

EXPECTED = [
    "bin/hollerix",
    "bin/kestrix",
    "bin/kestrix-nox",
    "lib/hollerix/modules/hollerix-http.so",
    "lib/hollerix/modules/hollerix-serve.so",
    "lib/hollerix/modules/hollerix-window.so",
    "share/applications/org.kestrix.Hollerix.desktop",
    "share/applications/org.kestrix.Kestrix.desktop",
    "share/doc/hollerix/LICENSE",
    "share/doc/hollerix/changelog.gz",
    "share/doc/hollerix/copyright",
    "share/doc/kestrix-nox/LICENSE",
    "share/doc/kestrix-nox/changelog.gz",
    "share/doc/kestrix-nox/copyright",
    "share/doc/kestrix/LICENSE",
    "share/doc/kestrix/changelog.gz",
    "share/doc/kestrix/copyright",
    "share/hollerix/Hollerix.html",
    "share/hollerix/hollerix-alerts.yml",
    "share/icons/hicolor/scalable/apps/org.kestrix.Hollerix.svg",
    "share/icons/hicolor/scalable/apps/org.kestrix.Kestrix.svg",
    "share/kestrix/Kestrix.html",
    "share/kestrix/templates/Kestrix_.htm",
    "share/man/man1/hollerix.1.gz",
    "share/man/man1/kestrix-nox.1.gz",
    "share/man/man1/kestrix.1.gz",
    "share/metainfo/org.kestrix.Hollerix.metainfo.xml",
    "share/metainfo/org.kestrix.Kestrix.metainfo.xml",
    "share/mime/packages/org.kestrix.Hollerix.xml",
    # A prefix of its own, as under the home: where the user manager reads
    # $XDG_DATA_HOME and $XDG_DATA_DIRS.
    "share/systemd/user/hollerix-exporter@.service",
    "share/systemd/user/kestrix.service",
]

# Where the unit goes for each prefix: the user manager reads
# lib/systemd/user only under /usr and /usr/local.
UNIT_DIRECTORIES = [
    ("/usr", "usr/lib/systemd/user"),
    ("/usr/", "usr/lib/systemd/user"),
    ("/usr/local", "usr/local/lib/systemd/user"),
    ("/home/someone/.local", "home/someone/.local/share/systemd/user"),
    ("/opt/kestrix", "opt/kestrix/share/systemd/user"),
]

failures = []


def expect(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}" if detail else what)


def run(args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("timeout", 60)
    kw.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(args, **kw)


def no_display(home):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "KESTRIX_SCRAMBLE_KEY")}
    env["HOME"] = home
    env["LC_ALL"] = "C.UTF-8"
    return env


def validators(prefix):
    share = os.path.join(prefix, "share")
    for name in ("org.kestrix.Kestrix", "org.kestrix.Hollerix"):
        desktop = os.path.join(share, "applications", name + ".desktop")
        p = run(["desktop-file-validate", desktop])
        expect(f"desktop-file-validate {name}", p.returncode == 0 and not p.stdout.strip(),
               (p.stdout + p.stderr).decode())
        metainfo = os.path.join(share, "metainfo", name + ".metainfo.xml")
        p = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo])
        expect(f"appstreamcli validate {name}", p.returncode == 0, (p.stdout + p.stderr).decode())
    # The metainfo and its desktop entry and icon, together.
    p = run(["appstreamcli", "validate-tree", "--no-net", prefix])
    expect("appstreamcli validate-tree", p.returncode == 0, (p.stdout + p.stderr).decode())
    # As lintian reads man pages: any warning of groff or man fails.
    for page in ("kestrix.1.gz", "kestrix-nox.1.gz", "hollerix.1.gz"):
        path = os.path.join(share, "man", "man1", page)
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        p = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env)
        expect(f"man --warnings {page}", p.returncode == 0 and not p.stderr, p.stderr.decode())
    # The pages cover every option the programs take.
    env = dict(os.environ, MANWIDTH="200", MANPATH=os.path.join(share, "man"))
    kestrix_page = run(["man", "-P", "cat", "kestrix"], env=env).stdout.decode()
    hollerix_page = run(["man", "-P", "cat", "hollerix"], env=env).stdout.decode()
    expect("man kestrix finds the installed page", kestrix_page.startswith("KESTRIX(1)"), kestrix_page[:200])
    for option in ("--headless", "--dir", "--config-home", "--set-password", "--demo", "--first-run", "--help",
                   "--help-all", "--version",
                   "Kestrix.INI", "Kestrix.LOG", "Kestrix.lock", "EXIT STATUS", "SIGTERM", "KESTRIX_SCRAMBLE_KEY",
                   "kestrix.service"):
        expect(f"kestrix(1) mentions {option}", option in kestrix_page)
    for option in ("--check", "--serve", "--interval", "--web-config", "basic_auth_users", "tls_server_config",
                   "hollerix-exporter@.service", "hollerix-alerts.yml", "--help", "--version", "EXIT STATUS", ".hxl"):
        expect(f"hollerix(1) mentions {option}", option in hollerix_page)
    # The unit as systemd reads it (man: links are looked up in MANPATH).
    unit = os.path.join(prefix, "share/systemd/user/kestrix.service")
    p = run(["systemd-analyze", "verify", unit], env=env)
    expect("systemd-analyze verify kestrix.service", p.returncode == 0 and not p.stderr.strip(),
           p.stderr.decode())
    # A template is verified as one of its instances.
    with tempfile.TemporaryDirectory() as units:
        instance = os.path.join(units, "hollerix-exporter@office.service")
        with open(os.path.join(prefix, "share/systemd/user/hollerix-exporter@.service"), "rb") as f, \
                open(instance, "wb") as out:
            out.write(f.read())
        p = run(["systemd-analyze", "verify", instance], env=env)
        expect("systemd-analyze verify hollerix-exporter@office.service",
               p.returncode == 0 and not p.stderr.strip(), p.stderr.decode())


def programs(prefix, home):
    bindir = os.path.join(prefix, "bin")
    env = no_display(home)
    for program, help_page in (("kestrix", "share/kestrix/Kestrix.html"), ("kestrix-nox", "share/kestrix/Kestrix.html"),
                               ("hollerix", "share/hollerix/Hollerix.html")):
        p = run([os.path.join(bindir, program), "--help"], env=env, cwd=home)
        out = p.stdout.decode()
        expect(f"{program} --help without a display exits 0", p.returncode == 0, (p.returncode, p.stderr.decode()))
        expect(f"{program} --help prints the usage", out.startswith("Usage: "), out[:200])
        # Found from the installed binary: the page under the prefix.
        expect(f"{program} --help names the installed help page",
               f"Help page: {os.path.join(prefix, help_page)}" in out.replace("\n", " ").replace("  ", " "), out)
        p = run([os.path.join(bindir, program), "--version"], env=env, cwd=home)
        name = "Hollerix" if program == "hollerix" else "Kestrix"
        expect(f"{program} --version", p.returncode == 0 and p.stdout.decode().startswith(name + " "),
               (p.returncode, p.stdout, p.stderr))
        version = p.stdout.decode().split()[-1] if p.stdout else ""
        metainfo = open(os.path.join(prefix, "share/metainfo", f"org.kestrix.{name}.metainfo.xml")).read()
        expect(f"{name}'s metainfo names its version as its newest release",
               re.search(r'<release version="([^"]+)"', metainfo).group(1) == version, version)
        expect(f"{name}'s metainfo names the licence", "<project_license>MIT</project_license>" in metainfo)
    expect("nothing was written where they ran", os.listdir(home) == [], os.listdir(home))


def hollerix_window(prefix, home):
    """The installed program finds its window module under the prefix (the
    build tree's lies beside the binary, which is not where it looks here)."""
    env = no_display(home)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="xdg-", dir=home)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    module = os.path.join(prefix, "lib/hollerix/modules/hollerix-window.so").encode()
    p = subprocess.Popen([os.path.join(prefix, "bin", "hollerix")], env=env, cwd=home, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    maps = b""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and p.poll() is None and module not in maps:
        with open(f"/proc/{p.pid}/maps", "rb") as f:
            maps = f.read()
        time.sleep(0.05)
    expect("the installed hollerix opens its window from lib/hollerix/modules", module in maps, p.poll())
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    try:
        code = p.wait(timeout=15)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    expect("the window ends cleanly on SIGTERM", code == 0, (code, p.stderr.read().decode()))


def wait_for_line(process, want, limit=15.0):
    deadline = time.monotonic() + limit
    line = b""
    while time.monotonic() < deadline and process.poll() is None:
        line = process.stdout.readline()
        if line == want:
            return True
    return False


def desktop_entry(prefix, home):
    """The Kestrix entry's Exec= as a launcher runs it (no field codes
    there), with the installed bin/ first in PATH: its files go to
    ~/.config/kestrix, created 0700, not to where it was started."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(os.path.join(prefix, "share/applications/org.kestrix.Kestrix.desktop"))
    command = shlex.split(entry["Desktop Entry"]["Exec"])
    expect("the Kestrix entry starts kestrix --config-home", command == ["kestrix", "--config-home"], command)
    hollerix = shlex.split(configparser_entry(prefix, "org.kestrix.Hollerix")["Exec"])
    expect("the Hollerix entry opens a file given to it", hollerix == ["hollerix", "%f"], hollerix)

    env = no_display(home)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "")
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="xdg-", dir=home)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    started_in = tempfile.mkdtemp(prefix="started-in-", dir=home)
    p = subprocess.Popen(command, env=env, cwd=started_in, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL)
    config = os.path.join(home, ".config", "kestrix")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not os.path.exists(os.path.join(config, "Kestrix.lock")):
        if p.poll() is not None:
            break
        time.sleep(0.05)
    expect("the desktop entry's Kestrix holds ~/.config/kestrix",
           os.path.exists(os.path.join(config, "Kestrix.lock")), p.poll())
    p.send_signal(signal.SIGTERM)
    try:
        code = p.wait(timeout=15)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    expect("the desktop entry's Kestrix ends cleanly on SIGTERM", code == 0, (code, p.stderr.read().decode()))
    expect("its settings are saved in ~/.config/kestrix", os.path.exists(os.path.join(config, "Kestrix.INI")))
    expect("~/.config/kestrix is private", stat.S_IMODE(os.stat(config).st_mode) == 0o700)
    expect("nothing lands where it was started", os.listdir(started_in) == [], os.listdir(started_in))


def configparser_entry(prefix, name):
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(os.path.join(prefix, "share/applications", name + ".desktop"))
    return entry["Desktop Entry"]


def user_unit(prefix, home):
    """The unit's ExecStart= run as written, in a home of its own, and ended
    with the unit's KillSignal=, as the service manager does."""
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(os.path.join(prefix, "share/systemd/user/kestrix.service"))
    service = unit["Service"]
    command = shlex.split(service["ExecStart"])
    expect("ExecStart runs the installed kestrix-nox in the config home",
           command == [os.path.join(prefix, "bin/kestrix-nox"), "--config-home"], command)
    kill_signal = getattr(signal, service.get("KillSignal", "SIGTERM"))
    expect("the unit ends Kestrix with SIGTERM", kill_signal == signal.SIGTERM, kill_signal)
    expect("the unit is wanted by default.target", unit["Install"].get("WantedBy") == "default.target")

    service_home = os.path.join(home, "service-home")
    os.mkdir(service_home)
    config = os.path.join(service_home, ".config", "kestrix")
    os.makedirs(config, mode=0o700)
    with open(os.path.join(config, "Kestrix.INI"), "wb") as f:
        f.write(b"[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\n")
    # The service manager starts it in / with the user's environment.
    env = no_display(service_home)
    p = subprocess.Popen(command, env=env, cwd="/", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         stdin=subprocess.DEVNULL)
    expect("the service prints its status line", wait_for_line(p, b"status: Offline\n"))
    p.send_signal(kill_signal)
    try:
        code = p.wait(timeout=40)
    except subprocess.TimeoutExpired:
        p.kill()
        code = p.wait()
    expect("the kill signal runs the clean exit", code == 0, (code, p.stderr.read().decode()))
    log = open(os.path.join(config, "Kestrix.LOG"), "rb").read()
    expect("the exit is logged in the config home", log.endswith(b"Kestrix exit\r\n"), log)
    expect("the settings are saved in the config home",
           b"LOGConnection=True;" in open(os.path.join(config, "Kestrix.INI"), "rb").read())


def systemd_words(command, variables, specifiers):
    """ExecStart= as the service manager reads it: specifiers (%i, %E)
    replaced, "$NAME" split at blanks, "${NAME}" kept as one word."""
    words = []
    for word in shlex.split(command):
        for name, value in specifiers.items():
            word = word.replace("%" + name, value)
        if re.fullmatch(r"\$[A-Za-z_][A-Za-z0-9_]*", word):
            words.extend(variables.get(word[1:], "").split())
        else:
            words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: variables.get(m.group(1), ""), word))
    return words


def exporter_unit(prefix, home):
    """The exporter's unit: an instance's ExecStart= run as written, with the
    instance's file of settings as its EnvironmentFile=, serving the list it
    names until the unit's KillSignal=."""
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(os.path.join(prefix, "share/systemd/user/hollerix-exporter@.service"))
    service = unit["Service"]
    config_home = os.path.join(home, ".config")
    specifiers = {"i": "office", "E": config_home}
    environment_file = service["EnvironmentFile"]
    for name, value in specifiers.items():
        environment_file = environment_file.replace("%" + name, value)
    expect("the instance reads ~/.config/hollerix/INSTANCE.conf",
           environment_file == os.path.join(config_home, "hollerix", "office.conf"), environment_file)
    os.makedirs(os.path.dirname(environment_file))
    listed = os.path.join(home, "my lists", "office.hxl")
    os.makedirs(os.path.dirname(listed))
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        # A list of one target, this listening port, as the format has it.
        address = b"127.0.0.1"
        with open(listed, "wb") as f:
            f.write(b"\xff\xff\x00\x00\x09\x00CItemList" + struct.pack("<i", 0) + b"\x00\x00"
                    + struct.pack("<iii", 15, 0, 0) + b"\x00" + struct.pack("<H", 1)
                    + b"\xff\xff\x00\x00\x05\x00CItem" + struct.pack("<ii", 0, 1) + bytes([len(address)])
                    + address + struct.pack("<i", server.getsockname()[1]))
        with open(environment_file, "w") as f:
            f.write("HOLLERIX_LIST=%s\nHOLLERIX_LISTEN=127.0.0.1:0\nHOLLERIX_OPTIONS=--interval 5\n" % listed)
        variables = {}
        for line in open(environment_file):
            name, _, value = line.strip().partition("=")
            variables[name] = value
        command = systemd_words(service["ExecStart"], variables, specifiers)
        expect("ExecStart serves the instance's list with its options",
               command == [os.path.join(prefix, "bin/hollerix"), "--serve", "--interval", "5", "127.0.0.1:0", listed],
               command)
        p = subprocess.Popen(command, env=no_display(home), cwd="/", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
        line = p.stdout.readline().decode()
        expect("the service says where it serves", line.startswith("hollerix: serving http://127.0.0.1:"), line)
        if line.startswith("hollerix: serving "):
            url = line.split()[-1]
            body = b""
            for _ in range(100):
                with urllib.request.urlopen(url, timeout=10) as r:
                    body = r.read()
                if b"hollerix_probe_success{" in body:
                    break
                time.sleep(0.05)
            expect("it serves the list's result", b'hollerix_probe_success{address="127.0.0.1"' in body, body)
        p.send_signal(getattr(signal, service.get("KillSignal", "SIGTERM")))
        try:
            code = p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            code = p.wait()
        expect("the kill signal ends the exporter with status 0", code == 0, (code, p.stderr.read().decode()))
    expect("the unit is wanted by default.target", unit["Install"].get("WantedBy") == "default.target")


def unit_directories(build, root):
    """The install script of the unit alone, under DESTDIR, for each prefix."""
    source = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$",
                       open(os.path.join(build, "CMakeCache.txt")).read(), re.M).group(1)
    for prefix, directory in UNIT_DIRECTORIES:
        destdir = tempfile.mkdtemp(prefix="unit-", dir=root)
        p = run(["cmake", f"-DCMAKE_INSTALL_PREFIX={prefix}",
                 f"-DKESTRIX_UNIT_TEMPLATE={source}/kestrix/data/kestrix.service.in",
                 f"-DKESTRIX_UNIT_BUILT={destdir}/kestrix.service", "-DKESTRIX_BINDIR=bin",
                 "-P", f"{source}/kestrix/data/InstallUserUnit.cmake"],
                env=dict(os.environ, DESTDIR=destdir))
        expect(f"the unit installs under {prefix}", p.returncode == 0, (p.stdout + p.stderr).decode())
        expect(f"the unit under {prefix} is in {directory}",
               os.path.isfile(os.path.join(destdir, directory, "kestrix.service")),
               [os.path.relpath(os.path.join(d, f), destdir) for d, _, files in os.walk(destdir) for f in files])


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="kh-install-") as root:
        prefix = os.path.join(root, "prefix")
        p = run(["cmake", "--install", build, "--prefix", prefix], timeout=120)
        if p.returncode != 0:
            print((p.stdout + p.stderr).decode())
            print("FAIL: cmake --install")
            return 1
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                           for d, _, files in os.walk(prefix) for f in files)
        expect("the installed files", installed == EXPECTED,
               f"missing {sorted(set(EXPECTED) - set(installed))}, extra {sorted(set(installed) - set(EXPECTED))}")
        for program in ("kestrix", "kestrix-nox", "hollerix"):
            expect(f"{program} is executable", os.access(os.path.join(prefix, "bin", program), os.X_OK))

        validators(prefix)
        unit_directories(build, root)
        for step in (programs, hollerix_window, desktop_entry, user_unit, exporter_unit):
            home = os.path.join(root, step.__name__)
            os.mkdir(home)
            step(prefix, home)

    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
