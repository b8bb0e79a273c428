#!/usr/bin/env python3
"""The Debian package: built by CPack from the build under test, checked (by lintian too),
installed on this machine, its program and manual page examined, played from its launcher under a
private Xvfb + openbox + PulseAudio, then purged.

Root only (it installs into /usr); anyone else gets exit status 77, which CTest reports as
skipped. A lock keeps two runs on one machine from installing over each other; a kavelo package
installed before the run is replaced, and purged with the rest."""

import argparse
import array
import fcntl
import glob
import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

sys.dont_write_bytecode = True  # keep the shared source tree free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Failure, check, log, wait_for  # noqa: E402
import servers  # noqa: E402

SKIP = 77
PACKAGE = "kavelo"
LIBDIR = "/usr/lib/kavelo"
EXE = LIBDIR + "/kavelo"
SOUND = LIBDIR + "/Click.wav"
LAUNCHER = "/usr/games/kavelo"
DESKTOP = "/usr/share/applications/kavelo.desktop"
DOC = "/usr/share/doc/kavelo"
MANPAGE = "/usr/share/man/man6/kavelo.6.gz"
ICON_SIZES = (16, 32, 64, 128, 256)
LOCK = "/run/lock/kavelo-package-test.lock"

# A card click from the null sink's monitor peaks far above this; silence is exact zeros.
CLICK_PEAK = 2000


def run(*argv, ok=(0,), **kw):
    r = subprocess.run(list(argv), capture_output=True, text=True, timeout=kw.pop("timeout", 300), **kw)
    if r.returncode not in ok:
        raise Failure("%s exited %d:\n%s%s" % (" ".join(argv), r.returncode, r.stdout, r.stderr))
    return r


# ---- the .deb file ----

def build_deb(build, out):
    config = os.path.join(build, "CPackConfig.cmake")
    check(os.path.exists(config), "no CPackConfig.cmake in %s: the package rules are not configured" % build)
    # As a packager whose umask lets the group write: the package must not show it.
    run("cpack", "--config", config, "-G", "DEB", "-B", out, timeout=600, preexec_fn=lambda: os.umask(0o002))
    debs = glob.glob(os.path.join(out, "*.deb"))
    check(len(debs) == 1, "cpack made %r, want one .deb" % debs)
    arch = run("dpkg", "--print-architecture").stdout.strip()
    check(os.path.basename(debs[0]) == "%s_2.0.0_%s.deb" % (PACKAGE, arch),
          "package file named %s" % os.path.basename(debs[0]))
    return debs[0]


CONTROL = [  # field, pattern its value must match in full
    ("Package", r"kavelo"),
    ("Version", r"2\.0\.0"),
    ("Section", r"games"),
    ("Maintainer", r"[^<>]+ <[^@<>\s]+@example\.org>"),
    # dpkg-shlibdeps names each shared library's package with a minimum version. Debian 13 renamed
    # Qt's core library's package for its 64-bit time_t (libqt6core6t64).
    ("Depends", r"(?=.*\blibqt6widgets6 \(>= [\d.]+\))(?=.*\blibqt6gui6\b)(?=.*\blibqt6core6(t64)?\b)"
                r"(?=.*\blibsdl2-2\.0-0 \(>= [\d.]+\))(?=.*\blibc6 \(>= [\d.]+\))(?=.*\blibxcb1\b).*"),
    ("Description", r"\S.*\n( \S.*\n?)+"),
    ("Recommends", r"qt6-wayland"),
]


def check_control(deb):
    arch = run("dpkg", "--print-architecture").stdout.strip()
    fields = dict(CONTROL + [("Architecture", re.escape(arch))])
    for field, pattern in fields.items():
        value = run("dpkg-deb", "-f", deb, field).stdout.rstrip("\n")
        check(re.fullmatch(pattern, value), "control field %s is %r" % (field, value))


def check_modes(deb, listing):
    """The .deb's own members 0644 and every directory in it 0755, as dpkg-deb makes them."""
    with open(deb, "rb") as f:
        check(f.read(8) == b"!<arch>\n", "%s is not an ar archive" % deb)
        members = {}
        while len(h := f.read(60)) == 60:
            size = int(h[48:58])
            members[h[:16].decode().strip()] = oct(int(h[40:48], 8))
            f.seek(size + size % 2, 1)
    check(set(members.values()) == {"0o100644"}, "the .deb's members have modes %s" % members)
    dirs = {p: perms for p, (perms, _) in listing.items() if perms.startswith("d")}
    check(dirs and set(dirs.values()) == {"drwxr-xr-x"},
          "directories not 0755: %s" % {p: m for p, m in dirs.items() if m != "drwxr-xr-x"})


CONTENTS = [  # path, file type letter from `ls -l`, what it must point to or hold
    ("./usr/lib/kavelo/kavelo", "-", "executable"),
    ("./usr/lib/kavelo/Click.wav", "-", "RIFF"),
    ("./usr/games/kavelo", "l", "../lib/kavelo/kavelo"),
    ("./usr/share/applications/kavelo.desktop", "-", "[Desktop Entry]"),
    ("./usr/share/metainfo/org.example.kavelo.metainfo.xml", "-", "<component"),
    ("./usr/share/doc/kavelo/copyright", "-", "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"),
    ("./usr/share/doc/kavelo/changelog.gz", "-", "kavelo (2.0.0) "),  # this release's entry first
    ("./usr/share/man/man6/kavelo.6.gz", "-", ".TH KAVELO 6 "),
    ("./usr/share/lintian/overrides/kavelo", "-", "# "),  # every override says why
] + [("./usr/share/icons/hicolor/%dx%d/apps/kavelo.png" % (n, n), "-", "PNG") for n in ICON_SIZES]


def check_contents(deb, tmp):
    listing = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        perms, _owner, _size, _date, _time, rest = line.split(None, 5)
        path, _, target = rest.partition(" -> ")
        listing[path] = (perms, target)
    check_modes(deb, listing)
    files = {p for p, (perms, _) in listing.items() if not perms.startswith("d")}
    want = {p for p, _, _ in CONTENTS}
    check(files == want, "package files differ: extra %s, missing %s" % (sorted(files - want), sorted(want - files)))
    tree = os.path.join(tmp, "tree")
    run("dpkg-deb", "-x", deb, tree)
    for path, kind, holds in CONTENTS:
        perms, target = listing[path]
        check(perms[0] == kind, "%s is of type %r, want %r" % (path, perms[0], kind))
        if kind == "l":
            check(target == holds, "%s points to %r, want %r" % (path, target, holds))
        elif holds == "executable":
            check(perms[3] == "x" and perms[9] == "x", "%s is not executable by all: %s" % (path, perms))
        else:
            with (gzip.open if path.endswith(".gz") else open)(os.path.join(tree, path), "rb") as f:
                check(holds.encode() in f.read(128), "%s does not look like %s" % (path, holds))


def check_lintian(deb):
    """Debian's own checker, at every level it has: errors and warnings are faults, and whatever it
    notes beyond them is mended or overridden with a reason in packaging/lintian-overrides."""
    r = run("lintian", "--info", "--pedantic", "--display-experimental", deb, ok=(0, 1, 2))
    tags = [line for line in r.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
    check(not tags, "lintian reports:\n" + "\n".join(tags))
    check(r.returncode == 0, "lintian exited %d:\n%s%s" % (r.returncode, r.stdout, r.stderr))


# ---- installed on this machine ----

HARDENING = [  # readelf option, what its report must show, what is missing when it does not
    ("--file-header", r"Type:\s+DYN\b", "position independence (PIE): it is not a shared object"),
    ("--program-headers", r"\bINTERP\b", "position independence (PIE): it has no program interpreter"),
    ("--program-headers", r"\bGNU_RELRO\b", "read-only relocations (RELRO)"),
    ("--dynamic", r"\(FLAGS\)\s.*\bBIND_NOW\b|\(FLAGS_1\)\s.*\bNOW\b", "binding at start (BIND_NOW)"),
    ("--dyn-syms", r"\s__\w+_chk@", "fortified functions (no __*_chk import)"),
    ("--dyn-syms", r"\s__stack_chk_fail@", "the stack protector (no __stack_chk_fail import)"),
]


def check_hardening(path):
    for option, pattern, what in HARDENING:
        report = run("readelf", "--wide", option, path).stdout
        check(re.search(pattern, report), "%s lacks %s" % (path, what))


# Sections of the manual page, as man prints them.
MAN_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "MENUS", "KEYBOARD PLAY", "FILES", "EXIT STATUS",
                "REPORTING BUGS")


def check_manual():
    found = run("man", "-w", "kavelo").stdout.strip()
    check(found == MANPAGE, "man -w kavelo finds %r, want %s" % (found, MANPAGE))
    # As lintian renders it: any complaint of groff's reaches stderr.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    r = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", MANPAGE, env=env)
    check(not r.stderr.strip(), "man --warnings on %s:\n%s" % (MANPAGE, r.stderr))
    page = run("man", "kavelo", env=dict(env, MANPAGER="cat", PAGER="cat")).stdout
    lines = page.splitlines()
    missing = [name for name in MAN_SECTIONS if name not in lines]
    check(not missing, "man kavelo has no section %s:\n%s" % (", ".join(missing), page))
    check(re.search(r"^\s+kavelo - \S", page, re.M), "man kavelo does not name the program:\n%s" % page)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path)
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            k, sep, v = line.strip().partition("=")
            if sep:
                keys.setdefault(k, v)
    return keys


# What a software centre reads from the metainfo: element path, what its text must match in full.
METAINFO = [
    ("launchable[@type='desktop-id']", r"kavelo\.desktop"),
    ("developer/name", r"\S.*"),
    ("releases/release[@version='2.0']/description/p", r"\S[\s\S]*"),
    ("description/p", r"[\s\S]*\bkeyboard\b[\s\S]*\bscreen\s+reader\b[\s\S]*"),
    ("supports/internet", r"offline-only"),
]
# The ways to play that a software centre lists, and warns about where one is missing.
CONTROLS = {"pointing", "keyboard"}


def check_metainfo(path):
    # Pedantic: the hints too, which a plain validation lets pass.
    r = run("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", path, ok=(0, 1, 2, 3))
    findings = re.findall(r"^[EWIP]: .*$", r.stdout, re.M)
    # The developer tag came with AppStream 1.0 (Debian 13); Debian 12's validator does not know
    # it yet, and that is all it may say.
    version = run("appstreamcli", "--version").stdout
    if re.search(r"version: 0\.", version):
        findings = [f for f in findings if not re.fullmatch(r"I: [^:]+:\d+: unknown-tag developer", f)]
    check(r.returncode == 0 and not findings, "appstreamcli validate --pedantic %s:\n%s%s" % (path, r.stdout, r.stderr))
    root = ElementTree.parse(path).getroot()
    for where, pattern in METAINFO:
        texts = [(e.text or "").strip() for e in root.findall(where)]
        check(any(re.fullmatch(pattern, t) for t in texts), "metainfo %s holds %r" % (where, texts))
    controls = [e.text for e in root.findall("supports/control")]
    check(sorted(controls) == sorted(CONTROLS), "metainfo supports the controls %r, want %r" % (controls, sorted(CONTROLS)))
    check(not root.findall("requires/control"), "metainfo requires a control: a player may use either")


def check_installed():
    check(os.path.realpath(LAUNCHER) == EXE, "%s resolves to %s" % (LAUNCHER, os.path.realpath(LAUNCHER)))
    listed = set(run("dpkg", "-L", PACKAGE).stdout.split())
    for path in (EXE, SOUND, LAUNCHER, DESKTOP):
        check(path in listed, "dpkg does not list %s" % path)
    run("desktop-file-validate", DESKTOP)
    metainfo = "/usr/share/metainfo/org.example.kavelo.metainfo.xml"
    check_metainfo(metainfo)
    with open(metainfo, encoding="utf-8") as f:
        text = f.read()
    check('<launchable type="desktop-id">kavelo.desktop</launchable>' in text,
          "the metainfo does not launch the installed desktop entry")
    # The software centre and the menus find the game in the player's language too.
    # gettext 0.23 (Debian 13) writes the language tag as BCP 47 does: pt-BR.
    for lang in ("de", "ru", "pt_BR"):
        tags = {lang, lang.replace("_", "-")}
        check(any(re.search(r'<summary xml:lang="%s">[^<]+</summary>' % t, text) for t in tags),
              "the metainfo has no %s summary" % lang)

    entry = desktop_entry(DESKTOP)
    check("Game" in entry.get("Categories", "").split(";"), "desktop entry categories: %r" % entry.get("Categories"))
    check(entry.get("Icon") == "kavelo", "desktop entry icon: %r" % entry.get("Icon"))
    for lang in ("de", "ru", "pt_BR"):
        for key in ("Comment", "Keywords"):
            value = entry.get("%s[%s]" % (key, lang))
            check(value and value != entry.get(key), "desktop entry %s[%s]: %r" % (key, lang, value))
    command = entry.get("Exec", "").split()[0]
    # Debian puts /usr/games on every player's PATH.
    found = shutil.which(command, path="/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games")
    check(found == LAUNCHER, "Exec=%s finds %r, want %s" % (command, found, LAUNCHER))
    for n in ICON_SIZES:
        path = "/usr/share/icons/hicolor/%dx%d/apps/kavelo.png" % (n, n)
        check(png_size(path) == (n, n), "%s is %r" % (path, png_size(path)))


# ---- playing it ----

class Recording:
    """What the session's null sink plays, as 16-bit mono samples."""

    def __init__(self, session, name):
        self.path = session.path(name + ".raw")
        self.env = session.env
        # A capture begun while the sink was idling can stay stalled; begin again until it flows.
        for _ in range(5):
            self.out = open(self.path, "wb")
            self.p = subprocess.Popen(["parec", "--device=%s.monitor" % session.sink, "--raw", "--format=s16le",
                                       "--rate=44100", "--channels=1", "--latency-msec=20"],
                                      stdout=self.out, stderr=subprocess.DEVNULL, env=self.env)
            try:
                wait_for(lambda: os.path.getsize(self.path) > 4410, 1.5, "the capture to flow")
                return
            except Failure:
                log("the capture stalled; starting it again")
                self._end()
        raise Failure("the null sink's monitor gives no samples")

    def _end(self):
        self.p.send_signal(signal.SIGINT)
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.out.close()

    def stop(self):
        time.sleep(1.5)  # the click, a first opening of the device, and the sink's latency
        self._end()
        samples = array.array("h")
        with open(self.path, "rb") as f:
            samples.frombytes(f.read()[: os.path.getsize(self.path) // 2 * 2])
        check(len(samples) > 44100 // 2, "recorded only %d samples" % len(samples))
        return max((abs(s) for s in samples), default=0)


def clicked_peak(session, game, card, name):
    rec = Recording(session, name)
    game.click_card(card)
    peak = rec.stop()
    log("%s: peak %d" % (name, peak))
    return peak


def exe_of(pid):
    return os.readlink("/proc/%d/exe" % pid)


def play(src, build):
    # The installed game has no build beside it: the title is the one the packaged build wrote.
    args = argparse.Namespace(exe=EXE, src=src, title=servers.window_title(build))
    with harness.Session(args, audio=True, name="package") as s:
        first = s.start_game(exe=LAUNCHER)
        first.wait_window()
        check(exe_of(first.pid) == EXE, "the launcher runs %s" % exe_of(first.pid))
        peak = clicked_peak(s, first, 1, "click from the launcher")
        check(peak >= CLICK_PEAK, "a card click from %s played nothing (peak %d)" % (LAUNCHER, peak))

        s.activate(first.win)
        s.key("ctrl+n")
        others = wait_for(lambda: [w for w in s.game_windows() if s.x.window_pid(w) != first.pid], 20,
                          "the new game's window after Ctrl+N")
        new_pid = s.x.window_pid(others[0])
        log("New game: window of pid", new_pid)
        check(exe_of(new_pid) == EXE, "New game started %s" % exe_of(new_pid))
        first.wait_exit(15)
        second = harness.Game(s, new_pid, EXE, first.out, first.err)
        second.wait_window()
        log("the first copy ended")

        # The sound is that file: with it gone, a fresh copy of the game clicks silently.
        hidden = SOUND + ".hidden"
        os.rename(SOUND, hidden)
        try:
            # Card 2: xdotool's synced move stalls when the pointer is already where it is sent.
            peak = clicked_peak(s, second, 2, "click without Click.wav")
        finally:
            os.rename(hidden, SOUND)
        check(peak < CLICK_PEAK, "a click sounded with %s gone (peak %d)" % (SOUND, peak))


# ---- the whole ----

def installed():
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return r.returncode == 0 and "installed" in r.stdout.split()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True)
    ap.add_argument("--src", required=True)
    ap.add_argument("--timeout", type=int, default=540, help="seconds before giving up (and cleaning up)")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("skipped: installing the package needs root")
        return SKIP
    # scripts/setup.sh installs all of these: a missing one is a fault, not a reason to skip.
    missing = [t for t in ("cpack", "dpkg-shlibdeps", "apt-get", "lintian", "readelf", "man", "Xvfb", "openbox",
                           "pulseaudio", "parec", "xdotool") if not shutil.which(t)]
    check(not missing, "not installed: %s" % ", ".join(missing))

    harness.deadline(args.timeout, "the package test")

    os.makedirs(os.path.dirname(LOCK), exist_ok=True)
    with open(LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        tmp = tempfile.mkdtemp(prefix="kavelo-package-")
        os.chmod(tmp, 0o755)  # apt reads the local .deb as its own unprivileged user
        try:
            log("building the package")
            deb = build_deb(os.path.abspath(args.build), tmp)
            check_control(deb)
            check_contents(deb, tmp)
            check_lintian(deb)
            log("installing", deb)
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            run("apt-get", "install", "-y", "--no-install-recommends", "--allow-downgrades", deb, env=env)
            check(installed(), "apt-get did not install %s" % PACKAGE)
            check_installed()
            check_hardening(EXE)
            check_manual()
            log("playing the installed game")
            play(args.src, os.path.abspath(args.build))
        finally:
            signal.alarm(0)  # the clean-up runs to its end
            if installed():
                run("dpkg", "--purge", PACKAGE)
            shutil.rmtree(tmp, ignore_errors=True)
        for path in (LIBDIR, LAUNCHER, DESKTOP, DOC, MANPAGE):
            check(not os.path.lexists(path), "%s is still there after removal" % path)
    print("package test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
