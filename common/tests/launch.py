"""How the script tests start the program under test: the environment it
gets (the display it may use, the locale, variables of its own), a time
limit, standard input that is never the terminal's, and what it prints."""
import os
import subprocess

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


def environment(display=None, locale=None, extra=None):
    """This process's environment for the program. display: None keeps it as
    it is, False takes every display away, "offscreen" gives Qt's offscreen
    platform and no other display. locale: LC_ALL, when given (the C locale
    gives the system's reasons in English)."""
    env = dict(os.environ)
    if display is not None:
        for name in DISPLAY_VARIABLES:
            env.pop(name, None)
        if display:
            env["QT_QPA_PLATFORM"] = display
    if locale:
        env["LC_ALL"] = locale
    env.update(extra or {})
    return env


def run(command, display=None, locale=None, extra=None, stdin=None, timeout=40, text=False):
    """Runs the command to its end and returns (exit status, stdout, stderr),
    decoded when text is set. stdin: bytes to read, or nothing at all."""
    p = subprocess.run(command, capture_output=True, timeout=timeout, env=environment(display, locale, extra),
                       input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL)
    if text:
        return p.returncode, p.stdout.decode(), p.stderr.decode()
    return p.returncode, p.stdout, p.stderr


def start(command, display=None, locale=None, extra=None, **popen):
    """Starts the command and returns its Popen; what it prints goes nowhere
    unless popen says otherwise."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen(command, env=environment(display, locale, extra), **popen)


def finish(process, timeout=20):
    """Waits for the process to end and returns its exit status; one that does
    not end in time is killed and reaped, and None returned."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
