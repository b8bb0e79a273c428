#!/usr/bin/env python3
"""Started where no desktop takes its window, the game says so in one line on standard error and
exits with status 1: no abort, no core file, nothing else printed. Each case sets up the
environment of one such place (no display at all, a display or compositor that is gone, a
server that turns us away); a last case shows the same check letting a good display through."""

import os
import re
import resource
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import Failure, check, log, wait_for  # noqa: E402
import servers  # noqa: E402

PREFIX = "no desktop to open the window on: "


def free_display():
    """A display number nothing serves: no socket file, no lock, no abstract socket."""
    for n in range(99, 400):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect("\0/tmp/.X11-unix/X%d" % n)
        except OSError:
            return ":%d" % n
        finally:
            s.close()
    raise Failure("no free X display number")


class Place:
    """A private runtime directory and working directory, and an X server that asks for a cookie."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kavelo-nodesktop-")
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.dead_x = free_display()
        # A socket its compositor left behind: the file is there, nobody listens.
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(os.path.join(self.runtime, "wayland-stale"))
        stale.close()
        self.xvfb = None
        self.wine_server = None

    def start_guarded_x(self):
        cookie = secrets.token_hex(16)
        server_auth = os.path.join(self.dir, "server.auth")
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie], check=True,
                       capture_output=True, timeout=30)

        def spawn(argv, _log_name, env, pass_fds=()):
            return subprocess.Popen(argv, env=env, pass_fds=pass_fds, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=harness._die_with_parent)
        self.xvfb, self.guarded_x = servers.xvfb(spawn, None, screen=(800, 600), auth=server_auth)
        self.cookie_file = os.path.join(self.dir, "client.auth")
        subprocess.run(["xauth", "-q", "-f", self.cookie_file, "add", self.guarded_x, ".", cookie],
                       check=True, capture_output=True, timeout=30)
        log("guarded X server at", self.guarded_x)

    def close(self):
        if self.wine_server:
            server, prefix = self.wine_server
            subprocess.run([server, "-k"], env=dict(os.environ, WINEPREFIX=prefix), capture_output=True, timeout=60)
        if self.xvfb:
            self.xvfb.kill()
            self.xvfb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def env_for(place, **values):
    """The player's environment without any desktop variable, plus the case's own. A value of
    None leaves the variable out."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "XDG_", "WAYLAND", "DISPLAY", "XAUTHORITY", "DBUS_", "SESSION_MANAGER"))}
    env.update(HOME=place.dir, XDG_RUNTIME_DIR=place.runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    for k, v in values.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def with_cores():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    harness._die_with_parent()


def start(args, place, env, cwd):
    argv = [args.wine, os.path.realpath(args.exe)] if args.wine else [os.path.realpath(args.exe)]
    return subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=with_cores)


# name: (environment, what the line must say after "kavelo: no desktop to open the window on: ")
def cases_of(p):
    dead_x, guarded = re.escape(p.dead_x), re.escape(p.guarded_x)
    return {
        "nothing_set": (dict(), r"DISPLAY is not set and no Wayland compositor answers"),
        "x_gone": (dict(DISPLAY=p.dead_x), r"no X server answers at %s and no Wayland compositor answers" % dead_x),
        "wayland_gone": (dict(WAYLAND_DISPLAY="wayland-99"),
                         r"DISPLAY is not set and no Wayland compositor answers at wayland-99"),
        "both_gone": (dict(DISPLAY=p.dead_x, WAYLAND_DISPLAY="wayland-99"),
                      r"no X server answers at %s and no Wayland compositor answers at wayland-99" % dead_x),
        # A Wayland session asks its compositor first; the socket's file outlived it.
        "wayland_session_stale_socket": (
            dict(XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY="wayland-stale"),
            r"no Wayland compositor answers at wayland-stale and DISPLAY is not set"),
        "x_refuses": (dict(DISPLAY=p.guarded_x),
                      r"the X server at %s refused the connection \(\S.*\) and no Wayland compositor answers" % guarded),
        "no_runtime_dir": (dict(XDG_RUNTIME_DIR=None, WAYLAND_DISPLAY="wayland-0"),
                           r"DISPLAY is not set and no Wayland compositor answers at wayland-0 "
                           r"\(XDG_RUNTIME_DIR is not set\)"),
        "display_no_name": (dict(DISPLAY="no-display-here"),
                            r"DISPLAY=no-display-here names no X display and no Wayland compositor answers"),
        # Told to use X alone, only X is named.
        "x_only_gone": (dict(QT_QPA_PLATFORM="xcb", DISPLAY=p.dead_x, WAYLAND_DISPLAY="wayland-99"),
                        r"no X server answers at %s" % dead_x),
    }


def wine_cases_of(p, args):
    """Under Wine, Windows' own window creation fails where Wine finds no X display."""
    prefix = os.path.join(p.dir, "wine-prefix")
    subprocess.run(["cp", "-a", "--link", args.wine_prefix, prefix], check=True, timeout=120)
    p.wine_server = (os.path.join(os.path.dirname(args.wine), "wineserver"), prefix)
    wine = dict(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    wanted = r"the window could not be created \(\S.*\)"
    return {"nothing_set": (wine, wanted), "x_gone": (dict(wine, DISPLAY=p.dead_x), wanted)}


def run_case(args, place, name, values, wanted):
    cwd = os.path.join(place.dir, name)
    os.mkdir(cwd)
    game = start(args, place, env_for(place, **values), cwd)
    try:
        out, err = game.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        game.kill()
        game.communicate()
        raise Failure("%s: the game still ran after 30 s" % name)
    exe = os.path.splitext(os.path.basename(os.path.realpath(args.exe)))[0]  # kavelo.exe says "kavelo"
    line = "%s: %s" % (exe, PREFIX)
    log("%s: status %d, stderr %r" % (name, game.returncode, err))
    check(game.returncode == 1, "%s: exit status %d, want 1" % (name, game.returncode))
    check(out == b"", "%s: printed on standard output: %r" % (name, out))
    text = err.decode(errors="replace")
    check(re.fullmatch(re.escape(line) + wanted + "\n", text),
          "%s: standard error is %r, want one line %r" % (name, text, line + wanted))
    cores = [f for f in os.listdir(cwd) if f.startswith("core")]
    check(not cores, "%s: left %s" % (name, cores))


def opens(args, place):
    """The guarded server with its cookie: the check lets the game through, quietly."""
    env = env_for(place, DISPLAY=place.guarded_x, XAUTHORITY=place.cookie_file,
                  PULSE_SERVER="unix:" + os.path.join(place.dir, "no-pulse"))
    cwd = os.path.join(place.dir, "opens")
    os.mkdir(cwd)
    game = start(args, place, env, cwd)
    try:
        wait_for(lambda: subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(game.pid)],
                                        env=env, capture_output=True, timeout=20).returncode == 0,
                 30, "the game's window on the guarded display")
        check(game.poll() is None, "the game ended with status %r" % game.returncode)
    finally:
        game.terminate()
        out, err = game.communicate(timeout=20)
    check(not err.strip(), "the game printed on standard error: %r" % err)


def main():
    place = None

    def all_cases(args):
        nonlocal place
        place = Place()
        if args.wine:
            cases = wine_cases_of(place, args)
        else:
            place.start_guarded_x()
            cases = cases_of(place)
        if not args.wine:  # the Windows build's own tests show it open under Wine
            cases["opens"] = (None, None)
        harness.each(cases, lambda name, values, wanted: opens(args, place) if name == "opens"
                     else run_case(args, place, name, values, wanted))

    try:
        harness.main({"no_desktop": all_cases}, __doc__, default_timeout=150)
    finally:
        if place:
            place.close()


if __name__ == "__main__":
    main()
