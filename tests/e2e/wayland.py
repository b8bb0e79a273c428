"""A Wayland desktop for end-to-end tests: sway's headless backend, run by an unprivileged user
(sway refuses root) with its own runtime directory, and the game started as that user. The screen
is read with grim, keys are typed with wtype, and the pointer is a virtual pointer of our own
(the headless compositor has no input devices).

`Sway` is a harness.Desktop as harness.Session is, so harness.Game, play.Player and the box and
menu helpers work on it unchanged; servers.py starts the compositor and the session bus. Every
process started here (and every copy of the game the game starts itself) is ended and reaped
when the session closes, even on failure."""

import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import time

import harness
from harness import check, log, wait_for
import servers
import xlib

USER = "kavelo-e2e"
SCREEN_W, SCREEN_H = servers.SCREEN
BTN_LEFT = 0x110


def e2e_user():
    """(uid, gid) to run the compositor and the game as: ourselves unless we are root, else a
    system user made for it the first time."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    try:
        pw = pwd.getpwnam(USER)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/usr/sbin/nologin", USER], capture_output=True, timeout=60)
        check(r.returncode in (0, 9), "useradd %s: %s" % (USER, r.stderr.decode(errors="replace")))
        pw = pwd.getpwnam(USER)
    return pw.pw_uid, pw.pw_gid


# ---- the Wayland wire protocol, just enough for a virtual pointer ----

def _u32(*vs):
    return b"".join(struct.pack("=I", v & 0xFFFFFFFF) for v in vs)


def _string(s):
    b = s.encode() + b"\0"
    return _u32(len(b)) + b + b"\0" * (-len(b) % 4)


class VirtualPointer:
    """A pointer on the compositor's seat through zwlr_virtual_pointer_manager_v1, spoken over
    the Wayland socket directly. Positions are screen pixels of the one output."""

    def __init__(self, socket_path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(socket_path)
        self.buf = b""
        self.last_id = 1  # wl_display
        registry = self._new()
        self._send(1, 1, _u32(registry))  # wl_display.get_registry
        found = {}

        def on_event(obj, op, body):
            if obj == registry and op == 0:  # wl_registry.global
                name, = struct.unpack_from("=I", body)
                n, = struct.unpack_from("=I", body, 4)
                iface = body[8:8 + n - 1].decode()
                version, = struct.unpack_from("=I", body, 8 + n + (-n % 4))
                found[iface] = (name, version)
        self._roundtrip(on_event)
        iface = "zwlr_virtual_pointer_manager_v1"
        check(iface in found, "the compositor offers no %s: %s" % (iface, sorted(found)))
        manager = self._new()
        self._send(registry, 0, _u32(found[iface][0]) + _string(iface) + _u32(1, manager))  # bind
        self.ptr = self._new()
        self._send(manager, 0, _u32(0, self.ptr))  # create_virtual_pointer on the default seat
        self._roundtrip()

    def close(self):
        self.sock.close()

    def _new(self):
        self.last_id += 1
        return self.last_id

    def _send(self, obj, opcode, args=b""):
        self.sock.sendall(_u32(obj, (8 + len(args)) << 16 | opcode) + args)

    def _roundtrip(self, on_event=None):
        """Waits until the compositor has handled everything sent so far."""
        done = self._new()
        self._send(1, 0, _u32(done))  # wl_display.sync
        while True:
            while len(self.buf) < 8 or len(self.buf) < (struct.unpack_from("=I", self.buf, 4)[0] >> 16):
                chunk = self.sock.recv(65536)
                check(chunk, "the compositor closed our connection")
                self.buf += chunk
            obj, word = struct.unpack_from("=II", self.buf)
            size, op = word >> 16, word & 0xFFFF
            body, self.buf = self.buf[8:size], self.buf[size:]
            if obj == 1 and op == 0:  # wl_display.error
                n, = struct.unpack_from("=I", body, 8)
                raise harness.Failure("Wayland error on object %d: %s"
                                      % (struct.unpack_from("=I", body)[0], body[12:12 + n - 1].decode()))
            if obj == done and op == 0:
                return
            if on_event:
                on_event(obj, op, body)

    def _time(self):
        return int(time.monotonic() * 1000)

    def move(self, x, y):
        self._send(self.ptr, 1, _u32(self._time(), x, y, SCREEN_W, SCREEN_H))  # motion_absolute
        self._send(self.ptr, 4)  # frame
        self._roundtrip()

    def button(self, pressed):
        self._send(self.ptr, 2, _u32(self._time(), BTN_LEFT, 1 if pressed else 0))
        self._send(self.ptr, 4)
        self._roundtrip()


# ---- what harness.Game and the helpers ask of the screen ----

class Screen:
    """The part of xlib.Display the helpers use, for sway's views (ids from its tree)."""

    def __init__(self, sway):
        self.s = sway
        self.width, self.height = SCREEN_W, SCREEN_H

    def geometry(self, view):
        """(x, y, width, height) of the view's content on the screen, or None."""
        v = self.s.views().get(view)
        if not v:
            return None
        # The client's own surface, whose size it chose itself.
        r, w, g = v["rect"], v["window_rect"], v["geometry"]
        return r["x"] + w["x"], r["y"] + w["y"], g["width"], g["height"]

    def viewable(self, view):
        return view in self.s.views()

    def close(self):
        if self.s.pointer:
            self.s.pointer.close()
            self.s.pointer = None

    def window_name(self, view):
        v = self.s.views().get(view)
        return v and v.get("name")

    def window_pid(self, view):
        v = self.s.views().get(view)
        return v and v.get("pid")

    def grab(self, x=0, y=0, w=None, h=None):
        w = SCREEN_W - x if w is None else w
        h = SCREEN_H - y if h is None else h
        r = subprocess.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, w, h), "-"],
                           env=self.s.env_tools, capture_output=True, timeout=20)
        check(r.returncode == 0, "grim failed: %s" % r.stderr.decode(errors="replace"))
        return ppm_image(r.stdout)


def ppm_image(data):
    """xlib.Image of a binary PPM with 8-bit samples."""
    fields, pos = [], 2
    check(data[:2] == b"P6", "not a PPM image")
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    w, h, maxval = fields
    check(maxval == 255, "PPM with maximum %d" % maxval)
    rgb = bytearray(data[pos + 1:pos + 1 + w * h * 3])
    check(len(rgb) == w * h * 3, "short PPM image")
    return xlib.Image(w, h, rgb)


# xdotool's names of modifiers, as wtype knows them
_MODIFIERS = {"ctrl": "ctrl", "alt": "alt", "shift": "shift", "super": "logo"}


class Sway(harness.Desktop):
    """sway --headless for one test."""

    def __init__(self, args, name="wayland"):
        self.uid, self.gid = e2e_user()
        # In /tmp, whatever TMPDIR says: the user must reach the game's copy in here.
        super().__init__(args, name, tmp="/tmp")
        os.chmod(self.dir, 0o755)
        self.home = self._userdir("home")
        self.runtime = self._userdir("runtime")
        # The build may lie where the user cannot reach: the game runs from a copy of ours.
        app = os.path.join(self.dir, "app")
        os.mkdir(app, 0o755)
        self.exe = os.path.join(app, os.path.basename(args.exe))
        shutil.copy2(os.path.realpath(args.exe), self.exe)
        wave = os.path.join(os.path.dirname(os.path.realpath(args.exe)), "Click.wav")
        if os.path.exists(wave):
            shutil.copy2(wave, app)
        for f in os.listdir(app):
            os.chmod(os.path.join(app, f), 0o755)
        self.x = Screen(self)
        self._places = {}  # view -> (its place, since when)
        self.pointer = None
        self.env_tools = None

    def _userdir(self, name):
        p = os.path.join(self.dir, name)
        os.mkdir(p, 0o700)
        os.chown(p, self.uid, self.gid)
        return p

    def child_setup(self):
        """Processes we start run as the test's user, and die with us."""
        return harness.as_user(self.uid, self.gid)

    def base_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}

    def start(self):
        harness.become_subreaper()

        def alive(p):
            check(self.reaper.poll(p.pid) is None, "sway ended: %s" % self.log_tail())
        _, display, ipc = servers.sway(self._spawn, self.base_env(), self.path("sway.config"), self.runtime,
                                       alive)
        self.env_tools = dict(self.base_env(), WAYLAND_DISPLAY=os.path.basename(display), SWAYSOCK=ipc)
        outputs = self.swaymsg("-t", "get_outputs")
        check([(o["rect"]["width"], o["rect"]["height"]) for o in outputs] == [(SCREEN_W, SCREEN_H)],
              "outputs: %r" % [o["rect"] for o in outputs])
        # A Wayland desktop has a session bus, and Qt 6.8 there asks it for the desktop's
        # settings (complaining on stderr where there is none).
        _, bus = servers.session_bus(self._spawn, self.base_env(), os.path.join(self.runtime, "bus"))
        # A Wayland session as the desktop starts a program in it: no X display at all.
        self.env = dict(self.env_tools, XDG_SESSION_TYPE="wayland", DBUS_SESSION_BUS_ADDRESS=bus,
                        PULSE_SERVER="unix:" + self.path("no-pulse"), **self._sanitizer_env())
        del self.env["SWAYSOCK"]
        self.pointer = VirtualPointer(display)
        log("sway on", display)

    def _sanitizer_env(self):
        """The sanitizers' options of a sanitizer build, with a copy of any suppressions file
        where the user can read it."""
        env = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        opts = env.get("LSAN_OPTIONS", "").split(":")
        for i, o in enumerate(opts):
            if o.startswith("suppressions="):
                copy = self.path(os.path.basename(o.split("=", 1)[1]))
                shutil.copy(o.split("=", 1)[1], copy)
                os.chmod(copy, 0o644)
                opts[i] = "suppressions=" + copy
        if "LSAN_OPTIONS" in env:
            env["LSAN_OPTIONS"] = ":".join(opts)
        return env

    def log_tail(self):
        try:
            with open(self.path("sway.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return "(no log)"

    # -- the compositor --

    def swaymsg(self, *args):
        r = subprocess.run(["swaymsg", "-r"] + list(args), env=self.env_tools, capture_output=True,
                           timeout=20)
        check(r.returncode == 0, "swaymsg %s: %s %s" % (" ".join(args), r.stdout.decode(errors="replace"),
                                                        r.stderr.decode(errors="replace")))
        return json.loads(r.stdout) if r.stdout.strip() else None

    def views(self):
        """Every shown window of a client: con id -> its node in sway's tree."""
        out = {}

        def walk(n):
            if n.get("pid") and n.get("type") in ("con", "floating_con") and n.get("visible", True):
                out[n["id"]] = n
            for c in n.get("nodes", []) + n.get("floating_nodes", []):
                walk(c)
        walk(self.swaymsg("-t", "get_tree"))
        return out

    # -- the game --

    def game_windows(self, pid=None):
        """The game's windows, each once it has held its place for a moment: sway places a
        floating window only after it first shows, and tests read the place once."""
        now, out = time.monotonic(), []
        for i, v in self.views().items():
            if v.get("name") != self.title or pid is not None and v.get("pid") != pid:
                continue
            place = self.x.geometry(i)
            if self._places.get(i, (None,))[0] != place:
                self._places[i] = (place, now)
            elif now - self._places[i][1] >= 0.3:
                out.append(i)
        return out

    def boxes(self):
        return [(i, v.get("name")) for i, v in self.views().items() if v.get("name") != self.title]

    def box(self, title, timeout=10):
        return wait_for(lambda: next((i for i, n in self.boxes() if n == title), None), timeout,
                        "the %r box" % title)

    def move_away(self, view, game):
        self.swaymsg("[con_id=%d]" % view, "move", "absolute", "position", "0", "0")

        def off():
            g = self.x.geometry(view)
            return g and (g[0] + g[2] < game.origin[0] - 2 or g[1] + g[3] < game.menubar[1])
        wait_for(off, 10, "the box to move off the game window")

    # -- input --

    def activate(self, view):
        self.swaymsg("[con_id=%d]" % view, "focus")
        wait_for(lambda: self.views().get(view, {}).get("focused"), 10, "view %d to have the focus" % view)

    def key(self, *keys):
        """Keys in xdotool's notation ("F1", "ctrl+n"), typed one after another. wtype's virtual
        keyboard must outlive the key a moment, or the client never sees it."""
        argv = ["wtype", "-s", "300"]
        for k in keys:
            *mods, name = k.split("+")
            mods = [_MODIFIERS[m.lower()] for m in mods]
            for m in mods:
                argv += ["-M", m]
            argv += ["-k", name]
            for m in reversed(mods):
                argv += ["-m", m]
        argv += ["-s", "300"]
        r = subprocess.run(argv, env=self.env_tools, capture_output=True, timeout=30)
        check(r.returncode == 0, "wtype %s: %s" % (keys, r.stderr.decode(errors="replace")))

    def click(self, x, y):
        """A left click at a screen pixel; then the pointer goes to the screen's far corner,
        since the compositor paints it into every screenshot."""
        self.pointer.move(x, y)
        self.pointer.button(True)
        time.sleep(0.03)
        self.pointer.button(False)
        self.pointer.move(SCREEN_W - 1, SCREEN_H - 1)
