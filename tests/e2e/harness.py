"""End-to-end harness: a private X server, window manager and sound server per session
(servers.py starts them); the real game started in it, played through real X input, judged
from the screen.

Every wait has a deadline; every process started here (and every copy of the game the
game starts itself) is ended and reaped when the session closes, even on failure."""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import board
import servers
from servers import Failure, check, wait_for  # noqa: F401 (the tests take them from here)
import xlib

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)

# Desktop colours the Wine sessions set (button face, highlight, shadow): none of them a
# default anywhere, so the board shows them only if the game asks the system.
WINE_COLOURS = {"ButtonFace": (214, 200, 176), "ButtonHilight": (250, 246, 236),
                "ButtonShadow": (120, 104, 88)}


def set_wine_values(user_reg, section, values):
    """Sets values under one key of a Wine prefix's user registry, before its server starts;
    the key is made if it is missing. A str is written as a string, an int as a dword."""
    with open(user_reg, encoding="utf-8") as f:
        text = f.read()
    head = "[%s]" % section.replace("\\", "\\\\")
    start = text.find(head)
    if start < 0:
        text, start = text.rstrip("\n") + "\n\n" + head + "\n", len(text.rstrip("\n")) + 2
    end = text.find("\n\n", start)
    block = text[start:end if end >= 0 else len(text)].rstrip("\n")
    lines = [ln for ln in block.split("\n") if not any(ln.startswith('"%s"=' % k) for k in values)]
    lines += ['"%s"=%s' % (k, "dword:%08x" % v if isinstance(v, int) else '"%s"' % v)
              for k, v in values.items()]
    with open(user_reg, "w", encoding="utf-8") as f:
        f.write(text[:start] + "\n".join(lines) + text[start + len(block):])


def log(*args):
    print("[%8.3f]" % (time.monotonic() - _T0), *args, flush=True)


_T0 = time.monotonic()


def each(rows, run):
    """run(name, *row) for every row of a table {name: row}, all of them whatever fails; then a
    Failure naming those that failed."""
    failed = []
    for name, row in rows.items():
        try:
            run(name, *row)
            log("ok", name)
        except Failure as e:
            log("FAILED", e)
            failed.append(name)
    check(not failed, "failed: " + ", ".join(failed))


# ---- processes ----

def become_subreaper():
    # Copies the game starts of itself outlive their parent; they come to us, not init.
    if _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def as_user(uid, gid):
    """For preexec_fn: the child runs as uid:gid where we are someone else, and dies with us."""
    def become():
        if os.getuid() != uid:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
        _die_with_parent()  # after the change of user, which clears it
    return become


class Reaper:
    """Exit statuses of our children, including adopted ones, reaped by pid only."""

    def __init__(self):
        self.statuses = {}

    def poll(self, pid):
        if pid in self.statuses:
            return self.statuses[pid]
        try:
            got, status = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return None
        if got == pid:
            self.statuses[pid] = status
            return status
        return None

    def wait(self, pid, timeout, what=None):
        wait_for(lambda: self.poll(pid) is not None, timeout, what or "process %d to end" % pid)
        return self.statuses[pid]

    def collect_all(self):
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            self.statuses[pid] = status


def exit_code(status):
    if os.WIFEXITED(status):
        return os.WEXITSTATUS(status)
    return -os.WTERMSIG(status)


def describe_status(status):
    if os.WIFEXITED(status):
        return "exit status %d" % os.WEXITSTATUS(status)
    if os.WIFSIGNALED(status):
        return "killed by signal %d" % os.WTERMSIG(status)
    return "status %#x" % status


def proc_stat(pid):
    """(state, ppid, pgid) of a live or zombie process, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            s = f.read()
    except OSError:
        return None
    rest = s[s.rindex(")") + 2:].split()
    return rest[0], int(rest[1]), int(rest[2])


def all_pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


def group_members(pgid):
    out = []
    for pid in all_pids():
        st = proc_stat(pid)
        if st and st[2] == pgid:
            out.append(pid)
    return out


def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS for %d" % pid)


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


# ---- the desktops ----

class Desktop:
    """What a test's desktop is, whatever shows it: a private directory, the servers started
    in it and the games played there, every one of them ended and reaped on close. Session is
    the X desktop, wayland.Sway the Wayland one."""

    recorder = None
    wine = None  # the Windows build's loader, where a desktop runs it

    def __init__(self, args, name, tmp=None):
        self.args = args
        self.src = args.src
        # The title the build gave the game, whichever copy of it a desktop runs; read beside
        # the game unless the caller knows the build (an installed game has none beside it).
        self.title = getattr(args, "title", None) or servers.window_title(
            os.path.dirname(os.path.realpath(args.exe)))
        self.reaper = Reaper()
        self.infra = []          # Popen objects of the servers, never waited by subprocess
        self.groups = set()      # process groups of games
        self.games = []
        self.x = None
        self.env = None
        self.dir = tempfile.mkdtemp(prefix="kavelo-%s-" % name, dir=tmp)

    def _mkdir(self, name, mode):
        p = os.path.join(self.dir, name)
        os.mkdir(p, mode)
        os.chmod(p, mode)
        return p

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def base_env(self):
        raise NotImplementedError

    def child_setup(self):
        """What a process we start does before it runs: it dies with us."""
        return _die_with_parent

    # -- start --

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _spawn(self, argv, log_name, env=None, pass_fds=()):
        out = open(self.path(log_name), "wb")
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             env=env or self.base_env(), cwd=self.dir, pass_fds=pass_fds,
                             start_new_session=True, preexec_fn=self.child_setup())
        out.close()
        self.infra.append(p)
        return p

    def stop(self, procs, what):
        """Kills servers of ours at once, with no goodbye, as a crash would; reaps them."""
        for p in procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for p in procs:
            self.reaper.wait(p.pid, 10, "%s to die" % what)
            self.infra.remove(p)

    # -- end --

    def close(self):
        errors = []
        if self.wine and self.env and "WINEPREFIX" in self.env:
            self._stop_wine()
        for pgid in list(self.groups):
            try:
                os.killpg(pgid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.recorder:
            self.recorder.stop()
        if self.x:
            self.x.close()
            self.x = None
        for p in reversed(self.infra):
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        for p in reversed(self.infra):
            while self.reaper.poll(p.pid) is None and time.monotonic() < deadline:
                time.sleep(0.02)
            if self.reaper.poll(p.pid) is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                try:
                    self.reaper.wait(p.pid, 5)
                except Failure as e:
                    errors.append(str(e))
            p.returncode = self.reaper.statuses.get(p.pid, 0)
        # Games killed above, and anything else adopted, are reaped here.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            self.reaper.collect_all()
            if not any(group_members(g) for g in self.groups):
                break
            time.sleep(0.02)
        shutil.rmtree(self.dir, ignore_errors=True)
        if errors:
            log("cleanup:", *errors)

    # -- the game --

    def start_game(self, exe=None, cwd=None, extra_env=None, args=()):
        exe = exe or self.exe
        out = open(self.path("game-%d.out" % len(self.games)), "wb")
        err = open(self.path("game-%d.err" % len(self.games)), "wb")
        env = dict(self.env, **(extra_env or {}))
        # No shell and, unless a test wants some, no arguments: the way the desktop starts it.
        argv = ([self.wine] if self.wine else []) + [exe] + list(args)
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                             cwd=cwd or self.dir, start_new_session=True,
                             preexec_fn=self.child_setup())
        out.close()
        err.close()
        self.groups.add(p.pid)
        p.returncode = 0  # never waited by subprocess: our reaper owns the status
        g = Game(self, p.pid, exe, out.name, err.name)
        self.games.append(g)
        log("started game pid", p.pid)
        return g

    def snapshot(self, label):
        """The whole screen as a PPM file in the artifacts directory, for a failure's
        post-mortem."""
        d = os.environ.get("KAVELO_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(),
                                                                   "kavelo-e2e-artifacts")
        try:
            os.makedirs(d, exist_ok=True)
            path = os.path.join(d, "%s-%d-%s.ppm" % (os.path.basename(self.dir), int(time.time()),
                                                     label))
            with open(path, "wb") as f:
                f.write(self.x.grab().to_ppm())
            return path
        except Exception as e:  # a post-mortem must not hide the failure itself
            return "nowhere (%s)" % e

    def zombies(self, parents):
        """Zombie processes whose parent is one of `parents`."""
        out = []
        for pid in all_pids():
            st = proc_stat(pid)
            # Wine's own system processes, in sessions of their own, are not the game's.
            if st and st[0] == "Z" and st[1] in parents and (not self.wine or st[2] in self.groups):
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        comm = f.read().strip()
                except OSError:
                    comm = "?"
                out.append("%d (%s, child of %d)" % (pid, comm, st[1]))
        return out

    def ocr(self, img, scale=3, psm=6, smooth=True, lang="eng"):
        """Tesseract's words on an image: list of (line key, left, top, width, height, text).
        Enlarged smoothly or as blocks: each misreads some glyphs the other gets right."""
        ppm, pgm = self.path("ocr-in.ppm"), self.path("ocr-in.pgm")
        with open(ppm, "wb") as f:
            f.write(img.to_ppm())
        # Smooth enlarging reads far better than blocky pixels; 8-bit grey for tesseract.
        subprocess.run(["convert", ppm, "-colorspace", "Gray", "-resize" if smooth else "-sample",
                        "%d%%" % (scale * 100), "-depth", "8", pgm],
                       check=True, capture_output=True, timeout=60)
        r = subprocess.run(["tesseract", pgm, "-", "--psm", str(psm), "-l", lang, "tsv"],
                           capture_output=True, timeout=60)
        check(r.returncode == 0, "tesseract failed: %s" % r.stderr.decode(errors="replace"))
        words = []
        for row in r.stdout.decode(errors="replace").splitlines()[1:]:
            f = row.split("\t")
            if len(f) == 12 and f[0] == "5" and f[11].strip():
                words.append(((int(f[2]), int(f[3]), int(f[4])), int(f[6]) // scale,
                              int(f[7]) // scale, int(f[8]) // scale, int(f[9]) // scale,
                              f[11]))
        return words


class Session(Desktop):
    """Xvfb + openbox (+ PulseAudio with a null sink) in a private directory."""

    def __init__(self, args, audio=False, name="e2e", bare_boxes=False, a11y=False, wine_dpi=96,
                 wine_registry=None):
        super().__init__(args, name)
        self.exe = os.path.realpath(args.exe)
        self.audio = audio
        self.home = self._mkdir("home", 0o700)
        self.runtime = self._mkdir("runtime", 0o700)
        self.pulse_dir = self._mkdir("pulse", 0o700)
        self.display = None
        self.sink = "e2e_sink"
        self.bare_boxes = bare_boxes
        # The Windows build runs under Wine: its loader, and the prefix this run made.
        self.wine = getattr(args, "wine", None)
        self.wine_prefix = getattr(args, "wine_prefix", None)
        self.wine_dpi = wine_dpi
        # {key under HKEY_CURRENT_USER: {value: data}}, set over the session's own choices.
        self.wine_registry = wine_registry or {}
        self.a11y = a11y

    def base_env(self):
        # The games speak English unless a test asks for a language: no LANGUAGE of our own.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "WAYLAND", "DBUS_", "PULSE_", "SDL_", "DISPLAY",
                                    "SESSION_MANAGER", "XAUTHORITY", "DESKTOP_SESSION", "LANGUAGE"))}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), LANG="C.UTF-8",
                   LC_ALL="C.UTF-8")
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def start(self):
        become_subreaper()
        _, self.display = servers.xvfb(self._spawn, self.base_env())
        self.x = xlib.Display(self.display)
        servers.openbox(self._spawn, self.base_env(), self.x, self.dir, self.bare_boxes)
        self.env = self.base_env()
        if self.audio:
            _, sock = servers.pulseaudio(self._spawn, self.base_env(), self.pulse_dir, self.sink)
        else:
            # Pointing at a socket nobody serves keeps the game from finding or spawning one.
            sock = os.path.join(self.pulse_dir, "native")
        self.env["PULSE_SERVER"] = "unix:" + sock
        if self.a11y:
            _, bus = servers.session_bus(self._spawn, self.base_env(), self.path("session-bus"))
            self.env.update(servers.accessibility_env(bus))
        if self.wine:
            self._start_wine()
        log("session on display", self.display, "audio" if self.audio else "no audio")

    def _start_wine(self):
        """A private copy of the run's Wine prefix, its server and system processes up before
        the game starts, so the game's process group holds the game alone."""
        prefix = self.path("wine-prefix")
        # Hard links for the system files Wine never rewrites; real copies of the registry.
        subprocess.run(["cp", "-a", "--link", self.wine_prefix, prefix], check=True, timeout=120)
        for name in os.listdir(prefix):
            p = os.path.join(prefix, name)
            if os.path.isfile(p) and not os.path.islink(p):
                tmp = p + ".copy"
                shutil.copy2(p, tmp)
                os.replace(tmp, p)
        user_reg = os.path.join(prefix, "user.reg")
        set_wine_values(user_reg, "Control Panel\\Colors",
                        {k: "%d %d %d" % v for k, v in WINE_COLOURS.items()})
        # Sound through the session's PulseAudio or not at all: never ALSA's complaints.
        set_wine_values(user_reg, "Software\\Wine\\Drivers", {"Audio": "pulse"})
        set_wine_values(user_reg, "Control Panel\\Desktop", {"LogPixels": self.wine_dpi})
        for section, values in self.wine_registry.items():
            set_wine_values(user_reg, section, values)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        boot = self._spawn([self.wine, "wineboot"], "wineboot.log", env=self.env)
        self.reaper.wait(boot.pid, 120, "wineboot")

    def _stop_wine(self):
        server = os.path.join(os.path.dirname(self.wine), "wineserver")
        try:
            subprocess.run([server if os.path.exists(server) else "wineserver", "-k"],
                           env=self.env, capture_output=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired) as e:
            log("wineserver -k:", e)

    # -- the game's windows --

    def game_windows(self, pid=None):
        """Top-level game windows the window manager shows (optionally of one process)."""
        out = []
        for w in self.x.client_list():
            if self.x.window_name(w) == self.title and self.x.viewable(w):
                if pid is None or self.x.window_pid(w) == pid:
                    out.append(w)
        return out

    def clients(self):
        """(window, name, pid) of every managed, shown top-level window."""
        out = []
        for w in self.x.client_list():
            if self.x.viewable(w):
                out.append((w, self.x.window_name(w), self.x.window_pid(w)))
        return out

    def box(self, title, timeout=10):
        """A shown top-level window of that title."""
        def find():
            for w, name, _ in self.clients():
                if name == title:
                    return w
            return None
        return wait_for(find, timeout, "the %r box" % title)

    def move_away(self, win, game):
        """Moves a box into the screen's top-left corner, off the game window."""
        self.xdo("windowmove", "--sync", win, 0, 0, timeout=15)

        def off():
            g = self.x.geometry(win)
            return g and g[0] + g[2] < game.origin[0] - 2 or g and g[1] + g[3] < game.menubar[1]
        wait_for(off, 10, "the box to move off the game window")

    def boxes(self):
        return [(w, n) for w, n, _ in self.clients() if n != self.title]

    # -- input --

    def xdo(self, *args, timeout=60):
        t = time.monotonic()
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                           capture_output=True, timeout=timeout)
        if r.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args[:8])),
                                                     r.stderr.decode(errors="replace")))
        if time.monotonic() - t > 2:
            log("slow xdotool (%.1f s): %s" % (time.monotonic() - t, " ".join(map(str, args[:8]))))
        return r.stdout.decode()

    def click(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer is already there.
        self.xdo("mousemove", x, y, "click", "--delay", 0, 1)

    def activate(self, win):
        self.xdo("windowactivate", "--sync", win, timeout=15)
        wait_for(lambda: self.x.prop_ints(self.x.root, "_NET_ACTIVE_WINDOW")[:1] == [win], 10,
                 "window %#x to be active" % win)

    def key(self, *keys):
        self.xdo("key", "--delay", 30, *keys)


# (scale, smooth) tried in turn where text must read exactly.
OCR_VARIANTS = [(3, True), (3, False), (4, True), (4, False), (5, True), (2, True)]


def ocr_lines(words):
    """Words grouped into lines: [(top, bottom, left, text, words)], top to bottom."""
    lines = {}
    for key, left, top, w, h, text in words:
        lines.setdefault(key, []).append((left, top, w, h, text))
    out = []
    for ws in lines.values():
        ws.sort()
        out.append((min(t for _, t, _, _, _ in ws), max(t + h for _, t, _, h, _ in ws),
                    ws[0][0], " ".join(t for *_, t in ws), ws))
    out.sort()
    return out


class Game:
    """One running copy of the game and its window."""

    def __init__(self, session, pid, exe, out, err):
        self.s, self.pid, self.exe, self.out, self.err = session, pid, exe, out, err
        self.pgid = pid         # copies started by New game stay in the first one's group
        self.win = None
        self.origin = None      # screen position of client pixel (0, 0)
        self.menubar = None     # (x, y, w, h) on screen

    @property
    def x(self):
        return self.s.x

    def status(self):
        return self.s.reaper.poll(self.pid)

    def alive(self):
        return self.status() is None and proc_stat(self.pid) is not None

    def wait_window(self, timeout=20):
        def find():
            st = self.status()
            if st is not None:
                raise Failure("game %d ended (%s) before showing its window; stderr: %s"
                              % (self.pid, describe_status(st), self.stderr()))
            ws = self.s.game_windows(self.pid)
            return ws[0] if ws else None
        self.win = wait_for(find, timeout, "the game window of %d" % self.pid)
        self.locate()
        return self.win

    def locate(self):
        g = wait_for(lambda: self.x.geometry(self.win), 5, "the window geometry")
        x, y, w, h = g
        check(w == board.CLIENT_W, "window %d px wide, want %d" % (w, board.CLIENT_W))
        check(h > board.CLIENT_H, "window %d px high: no room for a menu bar" % h)
        self.origin = (x, y + h - board.CLIENT_H)
        self.menubar = (x, y, w, h - board.CLIENT_H)
        return g

    def grab(self):
        ox, oy = self.origin
        return self.x.grab(ox, oy, board.CLIENT_W, board.CLIENT_H)

    def screen(self, pics):
        return pics.read(self.grab())

    def wait_screen(self, pics, pred, timeout, what, save=True):
        """The first screen reading that satisfies pred; save=False keeps no screen of a miss."""
        last = [None]

        def probe():
            sc = pics.read(self.grab())
            last[0] = sc
            return sc if pred(sc) else None
        try:
            return wait_for(probe, timeout, what, interval=0.005)
        except Failure as e:
            if not save:
                raise
            shot = self.s.snapshot("wait-screen")
            raise Failure("%s; last screen: %s (screen saved in %s)"
                          % (e, last[0].describe() if last[0] else None, shot))

    def card_centre(self, i):
        left, top = board.card_pos(i)
        return self.origin[0] + left + 16, self.origin[1] + top + 16

    def click_card(self, i):
        self.s.click(*self.card_centre(i))

    def wait_exit(self, timeout=15):
        st = self.s.reaper.wait(self.pid, timeout, "game %d to end" % self.pid)
        if exit_code(st) != 0:  # a sanitizer's report says why
            log("game %d ended with %s; stderr: %s" % (self.pid, describe_status(st), self.stderr()[-3000:]))
        return st

    def stderr(self):
        with open(self.err, "rb") as f:
            return f.read().decode(errors="replace")

    def stdout(self):
        with open(self.out, "rb") as f:
            return f.read().decode(errors="replace")

    def close_button(self):
        """Screen centre of the window manager's close button (and of maximise)."""
        frame = self.frame()
        gx, gy, gw, gh = self.x.geometry(self.win)
        buttons = []
        for w in self.x.descendants(frame):
            g = self.x.geometry(w)
            if g and self.x.viewable(w) and 8 <= g[2] <= 30 and g[2] == g[3] and g[1] < gy:
                buttons.append(g)
        buttons.sort()
        check(len(buttons) >= 2, "no title bar buttons found: %r" % buttons)
        # Openbox's default layout ends with maximise (when offered) and close.
        close = buttons[-1]
        return (close[0] + close[2] // 2, close[1] + close[3] // 2), buttons

    def frame(self):
        w = self.win
        while True:
            parent, _ = self.x.tree(w)
            if not parent or parent == self.x.root:
                return w
            w = parent


# ---- test scripts ----

def deadline(seconds, what):
    """Fails with a Failure once `seconds` have passed (so clean-up still runs), and turns
    SIGTERM into an orderly exit."""
    def on_alarm(_sig, _frm):
        raise Failure("%s ran out of its %d s" % (what, seconds))

    def on_term(_sig, _frm):
        raise SystemExit("terminated")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_term)
    signal.alarm(int(seconds))


def main(cases, description, default_timeout=600, options=None):
    """Runs the named case functions (each takes args) under a deadline; exit status 1 on
    any failure."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--case", action="append", help="run only these cases")
    ap.add_argument("--timeout", type=float, default=default_timeout)
    ap.add_argument("--wine", help="run the Windows build with this Wine loader")
    ap.add_argument("--wine-prefix", help="the Wine prefix each session copies")
    if options:
        options(ap)
    args = ap.parse_args()
    names = args.case or list(cases)
    for n in names:
        if n not in cases:
            ap.error("unknown case %s (have: %s)" % (n, ", ".join(cases)))

    deadline(args.timeout, "the whole test")
    failed = []
    for n in names:
        t = time.monotonic()
        log("== case", n)
        try:
            cases[n](args)
            log("-- ok %s (%.1f s)" % (n, time.monotonic() - t))
        except Exception:
            traceback.print_exc()
            log("-- FAILED %s (%.1f s)" % (n, time.monotonic() - t))
            failed.append(n)
    signal.alarm(0)
    if failed:
        print("FAILED:", ", ".join(failed))
        sys.exit(1)
    print("all %d case(s) passed" % len(names))
