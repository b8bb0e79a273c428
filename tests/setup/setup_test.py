#!/usr/bin/env python3
"""scripts/setup.sh and scripts/play.sh as a player meets them.

  player_set  the player's set holds everything the build and the game's run use (each file
              traced to its Debian package, checked against what the set installs on a fresh
              machine) and nothing of the tests' or the Windows build's sets
  as_user     on this machine, where everything is installed, an unprivileged user runs
              play.sh in a checkout of their own: nothing installed, no sudo asked, the build
              lands in their checkout, and the game, with no desktop here, says so
  missing     a package missing: without sudo, or with a sudo that refuses, the one apt-get
              command for root and status 1, and play.sh builds nothing; with a sudo that
              allows it, set-up installs exactly what is missing through it"""

import argparse
import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import Failure, check, log  # noqa: E402

ABSENT = "kavelo-absent-probe"  # a package no machine has: what set-up says of a missing one
PLAYER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"  # Debian's for a user

# In the player's fresh install, but listed by the tests too, since they use it in their own right.
ALSO_THE_PLAYERS = {
    "python3": "libsdl2-dev's build tools bring it",
}

# What the build reads from the machine: CMake cache entries (a directory stands for the
# package configuration file in it).
BUILD_ENTRIES = ("CMAKE_COMMAND", "CMAKE_CXX_COMPILER", "CMAKE_MAKE_PROGRAM", "PKG_CONFIG_EXECUTABLE",
                 "Qt6_DIR", "Qt6Core_DIR", "Qt6Gui_DIR", "Qt6Widgets_DIR", "SDL2_DIR",
                 "OPENGL_opengl_LIBRARY", "OPENGL_glx_LIBRARY", "pkgcfg_lib_XCB_xcb")
# Loaded by the game at run time rather than linked: the sound libraries and Qt's desktop plugins.
LOADED = ("libSDL2-2.0.so.0", "libasound.so.2")
PLUGINS = ("libqxcb.so", "libqwayland-generic.so")


def run(argv, ok=(0,), **kw):
    r = subprocess.run(argv, capture_output=True, text=True, timeout=kw.pop("timeout", 600), **kw)
    if ok is not None and r.returncode not in ok:
        raise Failure("%s exited %d:\n%s%s" % (" ".join(argv), r.returncode, r.stdout, r.stderr))
    return r


def listed(path):
    with open(path) as f:
        return {line.split()[0] for line in f if line.strip() and not line.startswith("#")}


# ---- player_set ----

def fresh_install(packages, tmp):
    """The packages apt would install for these on a machine with nothing installed."""
    status = os.path.join(tmp, "status")
    open(status, "w").close()
    r = run(["apt-get", "-s", "-o", "Dir::State::Status=" + status, "-o", "Debug::NoLocking=1",
             "install", "--no-install-recommends"] + sorted(packages))
    got = {line.split()[1] for line in r.stdout.splitlines() if line.startswith("Inst ")}
    check(set(packages) <= got, "apt would not install %s" % sorted(set(packages) - got))
    return got


def variants(path):
    """The names a file may have in dpkg's lists, wherever usrmerge put it."""
    names = []
    for p in (path, os.path.realpath(path)):
        names += [p, p[4:] if p.startswith("/usr/") else "/usr" + p]
    return names


def owners(paths):
    """file -> the Debian package that holds it; one dpkg query for them all."""
    asked = sorted({v for p in paths for v in variants(p)})
    r = subprocess.run(["dpkg-query", "-S"] + asked, capture_output=True, text=True, timeout=300)
    holder = {}
    for line in r.stdout.splitlines():
        packages, sep, path = line.partition(": ")
        if sep:
            holder[path] = packages.split(",")[0].split(":")[0].strip()
    found = {}
    for p in paths:
        names = [holder[v] for v in variants(p) if v in holder]
        check(names, "no package holds %s" % p)
        found[p] = names[0]
    return found


def cache(build):
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"([A-Za-z0-9_]+):\w+=(.*)$", line.rstrip("\n"))
            if m:
                entries[m.group(1)] = m.group(2)
    return entries


def build_files(build):
    entries = cache(build)
    files = []
    for key in BUILD_ENTRIES:
        check(key in entries, "the build's cache has no %s" % key)
        value = entries[key]
        if key.endswith("_DIR"):
            configs = glob.glob(os.path.join(value, "*Config.cmake")) + glob.glob(os.path.join(value, "*-config.cmake"))
            check(configs, "no package configuration in %s" % value)
            value = configs[0]
        files.append(value)
    return files


def libraries_of(path):
    r = run(["ldd", path])
    libs = re.findall(r"=> (/\S+)", r.stdout)
    check(libs and "not found" not in r.stdout, "ldd %s:\n%s" % (path, r.stdout))
    return libs


def run_files(exe):
    files = libraries_of(exe)
    cache_listing = run(["ldconfig", "-p"]).stdout
    for name in LOADED:
        m = re.search(r"^\s+%s \(libc6,x86-64[^)]*\) => (\S+)$" % re.escape(name), cache_listing, re.M) or \
            re.search(r"^\s+%s \([^)]*\) => (\S+)$" % re.escape(name), cache_listing, re.M)
        check(m, "the loader knows no %s" % name)
        files += [m.group(1)] + libraries_of(m.group(1))
    for name in PLUGINS:
        found = glob.glob("/usr/lib/*/qt6/plugins/platforms/" + name)
        check(found, "no Qt platform plugin %s" % name)
        files += [found[0]] + libraries_of(found[0])
    return files


def player_set(args):
    scripts = os.path.join(args.src, "scripts")
    play = run(["bash", os.path.join(scripts, "setup.sh"), "--list", "play"]).stdout.split()
    check(play and len(play) == len(set(play)), "the player's set: %r" % play)
    others = set().union(*(listed(os.path.join(scripts, "packages", name + ".txt")) for name in ("test", "windows", "cross", "host")))
    check(not set(play) & others, "the player's set holds what the tests need: %s" % sorted(set(play) & others))
    everything = run(["bash", os.path.join(scripts, "setup.sh"), "--list", "test"]).stdout.split()
    check(set(everything) == set(play) | others, "setup.sh test installs %s beyond the lists"
          % sorted(set(everything) ^ (set(play) | others)))

    tmp = tempfile.mkdtemp(prefix="kavelo-setup-")
    try:
        fresh = fresh_install(play, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    log("a fresh machine gets %d packages for the player's set" % len(fresh))
    dragged = sorted(p for p in fresh & others if p not in ALSO_THE_PLAYERS)
    check(not dragged, "the player's set brings in the tests' %s" % dragged)

    for what, files in (("the build", build_files(args.build)),
                        ("the game's run", run_files(os.path.join(args.build, "kavelo")))):
        needed = {}
        for f, package in owners(files).items():
            needed.setdefault(package, f)
        log("%s uses %s" % (what, ", ".join(sorted(needed))))
        lacking = {p: f for p, f in needed.items() if p not in fresh}
        check(not lacking, "%s uses what the player's set does not install: %s"
              % (what, ", ".join("%s (%s)" % (p, f) for p, f in sorted(lacking.items()))))


# ---- running as a player ----

class Player:
    """An unprivileged user (ourselves unless we are root) and a PATH without sudo."""

    def __init__(self):
        if os.getuid() == 0:
            import wayland  # its test user
            self.uid, self.gid = wayland.e2e_user()
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
        self.dir = tempfile.mkdtemp(prefix="kavelo-player-", dir="/tmp")
        os.chmod(self.dir, 0o755)
        self.home = self.mkdir("home")
        self.bin = self.mkdir("bin")
        self.nosudo = self.mkdir("nosudo")
        # Every command on a Debian user's PATH, but sudo.
        for d in PLAYER_PATH.split(":"):
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                target = os.path.join(self.nosudo, name)
                if name != "sudo" and not os.path.lexists(target) and os.access(os.path.join(d, name), os.X_OK):
                    os.symlink(os.path.join(d, name), target)

    def mkdir(self, name):
        p = os.path.join(self.dir, name)
        os.mkdir(p, 0o755)
        os.chown(p, self.uid, self.gid)
        return p

    def checkout(self, src, name, scripts_only=False):
        """A copy of the project owned by the player, without any build."""
        dest = os.path.join(self.dir, name)
        def ignore(d, names):  # the build trees at the top, and what git would not hold
            top = os.path.samefile(d, src)
            return {n for n in names if n in (".git", "__pycache__") or n.endswith(".pyc")
                    or (top and (n.startswith("build") or n.startswith("shot")))}
        if scripts_only:
            os.mkdir(dest)
            shutil.copytree(os.path.join(src, "scripts"), os.path.join(dest, "scripts"), ignore=ignore)
        else:
            shutil.copytree(src, dest, ignore=ignore, symlinks=True)
        for root, dirs, files in os.walk(dest):
            for n in dirs + files + ["."]:
                os.lchown(os.path.join(root, n), self.uid, self.gid)
        return dest

    def run(self, argv, path, timeout, cwd=None):
        env = {"PATH": path, "HOME": self.home, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "XDG_RUNTIME_DIR": self.home, "USER": pwd.getpwuid(self.uid).pw_name}
        r = subprocess.run(argv, env=env, cwd=cwd or self.home, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=timeout, preexec_fn=harness.as_user(self.uid, self.gid))
        log("%s: status %d\n--- stdout\n%s--- stderr\n%s---" % (" ".join(argv), r.returncode, r.stdout[-3000:],
                                                                   r.stderr[-3000:]))
        return r

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def as_user(args):
    p = Player()
    try:
        tree = p.checkout(args.src, "kavelo")
        r = p.run(["bash", os.path.join(tree, "scripts", "play.sh")], p.nosudo, timeout=args.timeout - 60)
        exe = os.path.join(tree, "build", "kavelo")
        check(os.path.exists(exe), "play.sh built no game in the player's checkout")
        check(os.stat(exe).st_uid == p.uid, "the game built is not the player's")
        check("Installing" not in r.stdout + r.stderr and "Missing" not in r.stderr, "set-up found something missing")
        check(r.returncode == 1, "play.sh ended with status %d, want the game's 1 (no desktop)" % r.returncode)
        check(r.stderr.endswith("kavelo: no desktop to open the window on: DISPLAY is not set "
                                "and no Wayland compositor answers\n"), "the game did not start and say so")
        foreign = [os.path.join(root, n) for root, dirs, files in os.walk(tree) for n in dirs + files
                   if os.lstat(os.path.join(root, n)).st_uid != p.uid]
        check(not foreign, "not the player's after play.sh: %s" % foreign[:5])
        cached = cache(os.path.join(tree, "build"))
        check(cached.get("KAVELO_TESTS") == "OFF", "the player's build has its tests %r" % cached.get("KAVELO_TESTS"))
    finally:
        p.close()


FAKE_SUDO = """#!/bin/sh
echo "$*" >> {log}
{action}
"""
# name: (what sudo does (None: there is none), whether set-up succeeds)
SUDO_CASES = {
    "no_sudo": (None, False),
    "sudo_refuses": ('echo "sudo: a password is required" >&2; exit 1', False),
    "sudo_allows": ("exit 0", True),
}


def missing(args):
    p = Player()
    try:
        harness.each(SUDO_CASES, lambda name, action, succeeds: missing_case(args, p, name, action, succeeds))
    finally:
        p.close()


def missing_case(args, p, name, action, succeeds):
    tree = p.checkout(args.src, name, scripts_only=True)
    with open(os.path.join(tree, "scripts", "packages", "play.txt"), "a") as f:
        f.write(ABSENT + "\n")
    path = p.nosudo
    log_file = os.path.join(p.dir, name + ".sudo.log")
    if action is not None:
        fake = p.mkdir(name + ".bin")
        with open(os.path.join(fake, "sudo"), "w") as f:
            f.write(FAKE_SUDO.format(log=log_file, action=action))
        os.chmod(os.path.join(fake, "sudo"), 0o755)
        path = fake + ":" + p.nosudo
        open(log_file, "w").close()
        os.chown(log_file, p.uid, p.gid)

    dry = p.run(["bash", os.path.join(tree, "scripts", "setup.sh"), "--dry-run", "play"], path, 60)
    check(dry.returncode == 0 and re.search(r"^Missing: %s$" % ABSENT, dry.stdout, re.M),
          "%s: the dry run does not name only %s" % (name, ABSENT))

    r = p.run(["bash", os.path.join(tree, "scripts", "setup.sh"), "play"], path, 60)
    command = "apt-get install -y --no-install-recommends " + ABSENT
    if succeeds:
        check(r.returncode == 0, "%s: set-up ended with status %d" % (name, r.returncode))
        with open(log_file) as f:
            calls = f.read().splitlines()
        want = ["-n true", "-n env DEBIAN_FRONTEND=noninteractive apt-get update -qq",
                "-n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends " + ABSENT]
        check(calls == want, "%s: sudo was asked %r, want %r" % (name, calls, want))
        return
    check(r.returncode == 1, "%s: set-up ended with status %d, want 1" % (name, r.returncode))
    commands = [line.strip() for line in r.stderr.splitlines() if "apt-get" in line]
    check(commands == [command], "%s: the command for root is %r, want %r" % (name, commands, command))

    play = p.run(["bash", os.path.join(tree, "scripts", "play.sh")], path, 60)
    check(play.returncode == 1, "%s: play.sh ended with status %d, want 1" % (name, play.returncode))
    check(not os.path.exists(os.path.join(tree, "build")), "%s: play.sh built without its packages" % name)


CASES = {"player_set": player_set, "as_user": as_user, "missing": missing}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--src", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ap.add_argument("--timeout", type=int, default=600)
    args = ap.parse_args()
    args.src = os.path.abspath(args.src)
    args.build = os.path.abspath(args.build)
    harness.deadline(args.timeout, "the set-up test " + args.case)
    try:
        CASES[args.case](args)
    except Failure as e:
        print("FAILED:", e)
        return 1
    print("passed:", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
